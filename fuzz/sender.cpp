// Fuzzes the download session: the door sends a list (a small file, a missing
// one, a larger one) with SendDownloadList while an arbitrary byte stream
// stands for the receiver's replies. Every run must end (the stream ends in a
// hang-up) and leave the door's state sound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "door/download_list.h"
#include "fuzz/fuzz_line.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/send/sender_state.h"

namespace {

template <size_t Capacity>
void SetCounted(CountedString<Capacity>& Field, const std::string& Text) {
  Field.Length = uint8_t(Text.size());
  std::memcpy(Field.Text, Text.data(), Text.size());
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string Pattern(size_t Size) {
  std::string Bytes(Size, '\0');
  for (size_t At = 0; At < Size; ++At) Bytes[At] = char((At * 7 + At / 256) & 0xFF);
  return Bytes;
}

// The board and its files, made once; the list file's path.
std::string PrepareBoard() {
  static const std::string List = [] {
    std::string Home = FuzzDirectory();
    SetCounted(ConfigRecords.Config.HomeDirectory, Home);
    SetCounted(ConfigRecords.Config.SkipListDirectory, Home);
    ConfigRecords.Config.HighestNode = 2;
    UseEmptyDoorInfo(1);
    TransferLog.NodeParameter = "1";
    WriteFile(Home + "/SMALL.TXT", Pattern(3000));
    WriteFile(Home + "/LARGE.BIN", Pattern(70000));
    WriteFile(Home + "/LIST.TXT", Home + "/SMALL.TXT\r\n" + Home + "/GONE.TXT\r\n" + Home +
                                      "/LARGE.BIN\r\n");
    return Home + "/LIST.TXT";
  }();
  std::remove((FuzzDirectory() + "/TRANSFER.1").c_str());
  return List;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  std::string List = PrepareBoard();
  OpenFuzzLine(Data + 1, Size - 1, size_t(Data[0]) * 8);
  Sender = {};
  SendDownloadList(List, 57600, 1, nullptr, nullptr);
  CloseTransferFile(Sender.File);
  CloseFuzzLine();
  return 0;
}
