// The fuzz targets' line on COM1.
#include "fuzz/fuzz_line.h"

#include <stdlib.h>

#include <algorithm>
#include <string_view>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "serial/com.h"
#include "zmodem/link/state.h"

namespace {

// OpenFuzzLine loads the bytes into the shared Input and FeedNextPiece, the memory line's
// responder, walks through them, so one line runs at a time.
struct FuzzInput {
  std::string Bytes;
  size_t Next = 0;
  size_t Piece = 1;
};
FuzzInput Input;

void FeedNextPiece() {
  if (Input.Next >= Input.Bytes.size()) {
    HangUpMemoryLine();
    return;
  }
  // Ten bytes in pieces of 4 go out as 4, 4 and 2; the call after that hangs up.
  size_t Count = std::min(Input.Piece, Input.Bytes.size() - Input.Next);
  FeedMemoryLine(std::string_view(Input.Bytes).substr(Input.Next, Count));
  Input.Next += Count;
}

}  // namespace

void OpenFuzzLine(const uint8_t* Data, size_t Size, size_t Piece) {
  Input.Bytes.assign(reinterpret_cast<const char*>(Data), Size);
  Input.Next = 0;
  // A piece of 0 would never move Next forward, so the hang-up would never come.
  Input.Piece = std::max<size_t>(Piece, 1);
  UseSimulatedClock();
  Engine = {};
  Transfer = {};
  ProtocolInit();
  AttachMemoryLine(1);
  SetMemoryLineResponder(FeedNextPiece);
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
}

void CloseFuzzLine() {
  ComClose(true);
  ResetMemoryLine();
}

std::string FuzzDirectory() {
  static std::string Directory = [] {
    const char* Base = getenv("TMPDIR");
    // mkdtemp fills in the X's in place, so Template must be writable.
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/qvrz-fuzz-XXXXXX";
    return std::string(mkdtemp(Template.data()) ? Template : "/tmp");
  }();
  return Directory;
}
