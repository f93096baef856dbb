// What is left of a download batch.
//
// The door sends a list one session per line, so a file's offer knows of the
// batch only what was counted before the first line went out: one lookup per
// line, the lookup that sending the line does anyway, with nothing kept but two
// sums. Files change meanwhile, so the counts are taken as the best word there
// is: a file is never told that less than itself is left.
#include "zmodem/send/batch_left.h"

#include <algorithm>

#include "zmodem/link/file_info.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/send/sender_state.h"

void StartBatchCount() {
  Sender.BatchFilesLeft = 0;
  Sender.BatchBytesLeft = 0;
}

void CountBatchFile(std::string_view FileToSend) {
  FoundFile Found;
  if (!FindFileInfo(FileToSend.substr(0, 255), Found)) return;
  if (SizeRefusal(Found.Size) != FileReason::Unknown) return;
  ++Sender.BatchFilesLeft;
  Sender.BatchBytesLeft += Found.Size;
}

BatchLeft TakeBatchFile(uint64_t Size) {
  BatchLeft Left{std::max<uint32_t>(Sender.BatchFilesLeft, 1), std::max(Sender.BatchBytesLeft, Size)};
  Sender.BatchFilesLeft = Left.Files - 1;
  Sender.BatchBytesLeft = Left.Bytes - Size;
  return Left;
}
