// The shared state of the ZModem engine: the status block that the status window
// and the transfer log read, and the engine's variables, one instance each.
//
// Only one transfer runs at a time, so the link layer, the receiver and the sender
// share these directly. A test resets them with `Transfer = {}` and `Engine = {}`;
// the defaults are the values at program start after ProtocolInit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/file_record.h"
#include "zmodem/link/constants.h"

// The four data bytes of a header: ZP0..ZP3 as a little-endian position, or the
// flags ZF3..ZF0 (index with the constants of constants.h).
using ZHeader = std::array<uint8_t, 4>;

enum class FileDisposition : uint8_t { New = 0, Resume = 1, Replace = 2 };

// Strings hold at most 255 characters (PostStatus cuts longer texts).
struct TransferStatus {
  int32_t StartTick = 0;    // tick count when the transfer or file began
  int32_t FileSize = 0;     // bytes
  int32_t StartOffset = 0;  // file offset where this transfer of the file began
  int32_t BytesDone = 0;    // bytes moved since StartOffset
  std::string FileName;
  std::string CrcKind;      // "CRC-16", "CRC-32" or empty
  std::string StatusText;   // one-shot message; the status window empties it
  uint16_t EstimatedSeconds = 0;
  uint16_t BlockSize = 0;
  uint16_t ErrorCount = 0;
  FileDisposition Disposition = FileDisposition::New;
  FileReason Reason = FileReason::Unknown;  // why the file ended, once that is known
};
extern TransferStatus Transfer;

// The longest subpacket received: the door's ZRINIT announces no buffer limit,
// and callers' senders cut subpackets of up to 8 KB.
constexpr int RxBufferSize = 8192;
constexpr int TxBufferSize = 1024;
constexpr int AttnStringSize = 1025;  // at most 1024 bytes and a terminating 0

// The case a received file is stored in: the board's DOS programs look for
// upper case; some Linux boards look for the name in lower case or as sent.
enum class NameCase : uint8_t { Upper, Lower, Offered };

struct EngineState {
  int32_t LineSpeed = 0;        // bit/s of the transfer entry
  uint8_t LastSentByte = 0;     // last byte SendEscapedByte put on the line
  bool AllowCrc32 = true;       // offer and accept 32-bit CRCs
  bool AllowResume = true;      // crash recovery and skip checks for received files
  int16_t FileCounter = 1;      // number of the next file
  int16_t PortNumber = 0;
  bool RtsFlowControl = false;  // drop RTS while a subpacket goes to the disk
  bool FastMode = false;        // no pauses before listening; a download list in one session
  bool RemovePartialUploads = false;  // a new upload that did not arrive whole is removed
  NameCase StoredNameCase = NameCase::Upper;  // the case received files are stored in
  int16_t RxTimeout = 180;      // ticks ReadByte waits
  ZHeader RxHeader{};           // data of the last header received
  int32_t RxPosition = 0;       // RxHeader as a position; negative when 2^31 or more
  int16_t RxFrameType = 0;
  int16_t RxHeaderFormat = 0;   // ZBIN, ZHEX or ZBIN32 of the last header; 0 while searching
  ZHeader TxHeader{};           // data of the next header to send
  bool TxCrc32 = false;         // what the last ZRINIT agreed: send binary frames with CRC-32
  bool TxEscapeControls = false;  // the last ZRINIT asked for every control character escaped
  int32_t TxPosition = 0;       // sender: offset of the next byte to send
  int16_t ReceiverBufferLength = 0;  // from ZRINIT; 0 means no limit
  uint8_t AttnString[AttnStringSize] = {};
  uint8_t RxBuffer[RxBufferSize] = {};
  uint16_t RxCount = 0;         // bytes the last ReceiveData stored
  uint8_t TxBuffer[TxBufferSize] = {};
  int16_t FileInfoLength = 0;
  std::string CurrentFileName;
  int32_t CurrentFileSize = 0;
  uint32_t CurrentFileTime = 0;  // DOS packed date and time
  std::string UploadDirectory;   // ends in a backslash
  std::string SendFilePath;      // sender: the file as the download list names it
  uint8_t ReplyFrameType = ZRINIT;
  int32_t ResumeOffset = 0;
  uint8_t ConversionOption = 0;  // ZF0 of the last ZFILE
  uint8_t ManagementOption = 0;  // ZF1 of the last ZFILE
  void (*FileStartCallback)() = nullptr;  // either may be unset
  void (*ProgressCallback)() = nullptr;
};
extern EngineState Engine;

// Sets the options and the file counter to their start values.
void ProtocolInit();

// Calls the callback when it is set.
void CallProgress();
void CallFileStart();

// StatusText := Text (cut to 255 characters), then CallProgress.
void PostStatus(std::string_view Text);
