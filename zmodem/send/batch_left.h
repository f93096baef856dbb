// What is left of a download batch: the files still to go and their bytes, as
// every file's information block tells the receiver.
#pragma once
#include <cstdint>
#include <string_view>

// Nothing is left: the start of a count.
void StartBatchCount();

// Counts the file a list line names, when it is one that can be sent, among
// what is left; the download list counts all its lines before the first file.
void CountBatchFile(std::string_view FileToSend);

// What is left with a file of Size bytes about to be offered, that file
// included (at least the file itself, also when nothing was counted), and
// takes the file off what is left.
struct BatchLeft {
  uint32_t Files = 1;
  uint64_t Bytes = 0;
};
BatchLeft TakeBatchFile(uint64_t Size);
