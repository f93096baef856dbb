// ZModem data subpackets: escaped data, ZDLE and an end character, and a CRC
// whose kind follows the header before it.
#pragma once
#include <cstdint>

// Receives one subpacket of at most Limit bytes into Buffer; Engine.RxCount
// holds the bytes stored. Returns FrameEndFlag + the end character when the CRC
// is good, ZCAN, LinkError, LinkTimeout or LinkCarrierLost.
int16_t ReceiveData(uint8_t* Buffer, int16_t Limit);

// Sends Length bytes of Buffer ended by End (ZCRCE..ZCRCW), CRC-32 when
// Engine.TxCrc32; after ZCRCW an XON and a 500 ms pause.
void SendData(const uint8_t* Buffer, int16_t Length, uint8_t End);
