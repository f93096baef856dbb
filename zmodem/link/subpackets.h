// ZModem data subpackets: escaped data, ZDLE and an end character, and a CRC
// whose kind follows the header before it.
#pragma once
#include <cstdint>

// Receives one subpacket of at most Limit bytes into Buffer; Engine.RxCount
// holds the bytes stored. Returns FrameEndFlag + the end character when the CRC
// is good, ZCAN, LinkError, LinkTimeout or LinkCarrierLost.
int16_t ReceiveData(uint8_t* Buffer, int16_t Limit);

// What follows the XON after a ZCRCW: the 500 ms pause before listening, or
// nothing when the answer awaited is a windowed receiver's ZACK. Such a
// receiver acknowledges each full buffer as soon as it has it, and a pause
// there would only hold the line idle half a second a buffer.
enum class ZcrcwPause { Made, LeftOut };

// Sends Length bytes of Buffer ended by End (ZCRCE..ZCRCW), CRC-32 when
// Engine.TxCrc32; after ZCRCW an XON and, unless left out, the pause.
void SendData(const uint8_t* Buffer, int16_t Length, uint8_t End, ZcrcwPause Pause = ZcrcwPause::Made);
