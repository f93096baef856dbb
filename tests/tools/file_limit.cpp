// Runs a program under a limit on the size of the files it writes, as a full
// disk would set one:
//
//   file_limit <bytes> <program> [arguments...]
//
// The limit is RLIMIT_FSIZE; the program then finds that a write beyond it
// stores fewer bytes or fails.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int ArgumentCount, char** Arguments) {
  if (ArgumentCount < 3) {
    std::fprintf(stderr, "usage: file_limit <bytes> <program> [arguments...]\n");
    return 2;
  }
  rlim_t Limit = std::strtoull(Arguments[1], nullptr, 10);
  rlimit Files{Limit, Limit};
  if (setrlimit(RLIMIT_FSIZE, &Files) != 0) {
    std::perror("file_limit: setrlimit");
    return 2;
  }
  execv(Arguments[2], Arguments + 2);
  std::perror("file_limit: exec");
  return 127;
}
