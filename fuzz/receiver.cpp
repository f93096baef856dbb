// Fuzzes the upload session: an arbitrary byte stream from the caller's side
// into ReceiveBatch with a temporary board and upload directory. Every run must
// end (the stream ends in a hang-up) and leave the door's state sound: no
// replacement's temporary file left behind, and no name in the upload
// directory that holds a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "fuzz/fuzz_line.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/receive_batch.h"
#include "zmodem/receive/receiver_state.h"

namespace {

template <size_t Capacity>
void SetCounted(CountedString<Capacity>& Field, const std::string& Text) {
  Field.Length = uint8_t(Text.size());
  std::memcpy(Field.Text, Text.data(), Text.size());
}

// The board: home and skip-list directory, with an upload directory below it
// that is emptied before every run.
std::string PrepareBoard() {
  static const std::string Home = [] {
    std::string Directory = FuzzDirectory();
    SetCounted(ConfigRecords.Config.HomeDirectory, Directory);
    SetCounted(ConfigRecords.Config.SkipListDirectory, Directory);
    ConfigRecords.Config.HighestNode = 2;
    UseEmptyDoorInfo(1);
    TransferLog.NodeParameter = "1";
    return Directory;
  }();
  std::filesystem::remove_all(Home + "/UP");
  std::filesystem::create_directory(Home + "/UP");
  std::filesystem::remove(Home + "/TRANSFER.1");
  return Home + "/UP";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  std::string Up = PrepareBoard();
  OpenFuzzLine(Data + 1, Size - 1, size_t(Data[0]) * 8);
  Receiver = {};
  ReceiveBatch(Up, 57600, 1, nullptr, nullptr);
  CloseTransferFile(Receiver.ReceiveFile);
  CloseFuzzLine();
  for (const auto& Entry : std::filesystem::directory_iterator(Up)) {
    std::string Name = Entry.path().filename().string();
    if (Name.rfind("~QVRZ", 0) == 0) abort();
    for (char C : Name)
      if (uint8_t(C) < 0x20 || C == 0x7f) abort();
  }
  return 0;
}
