// A caller's ZModem sender with names of its own choosing, on standard input
// and output, for the tests of what the door does with hostile uploads.
//
//   scripted_upload [--again] [--size N] NAME FILE [[--size N] NAME FILE ...]
//
// Offers the contents of each FILE under NAME, byte for byte as given (line
// breaks, control characters and any length included), dated with FILE's
// modification time; --size N before a pair writes N in that offer's size
// field instead of the file's size (a file too large to have at hand). It follows the door as a plain sender does: data from the
// offset a ZRPOS asks for, the next offer after ZRINIT or ZSKIP, ZFIN when no
// file is left and "OO" on the door's ZFIN. With --again it offers the first
// file again after every ZRINIT and ZSKIP and never finishes by itself. It
// ends when the line is gone or after its "OO".
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/peer_stdio.h"
#include "support/scripted_sender.h"
#include "zmodem/link/constants.h"

namespace {

using namespace zwire;

bool ReadOffered(const std::string& Name, const std::string& Path, OfferedFile& File) {
  std::ifstream In(Path, std::ios::binary);
  struct stat Info;
  if (!In || stat(Path.c_str(), &Info) != 0) return false;
  std::ostringstream Data;
  Data << In.rdbuf();
  char Octal[24];
  std::snprintf(Octal, sizeof Octal, "%lo", static_cast<unsigned long>(Info.st_mtime));
  File = {Name, Data.str(), Octal};
  return true;
}

}  // namespace

int main(int ArgumentCount, char** Arguments) {
  ScriptedSender Sender;
  int First = 1;
  bool Again = ArgumentCount > 1 && std::string(Arguments[1]) == "--again";
  if (Again) ++First;
  int I = First;
  for (; I + 1 < ArgumentCount; I += 2) {
    std::string SizeText;
    if (std::string(Arguments[I]) == "--size") {
      SizeText = Arguments[I + 1];
      I += 2;
      if (I + 1 >= ArgumentCount) break;
    }
    OfferedFile File;
    if (!ReadOffered(Arguments[I], Arguments[I + 1], File)) {
      std::fprintf(stderr, "scripted_upload: cannot read %s\n", Arguments[I + 1]);
      return 2;
    }
    File.SizeText = SizeText;
    Sender.Files.push_back(File);
  }
  if (Sender.Files.empty() || I != ArgumentCount) {
    std::fprintf(stderr, "usage: scripted_upload [--again] [--size N] NAME FILE [[--size N] NAME FILE ...]\n");
    return 2;
  }
  bool Finished = false;
  Sender.Answer = [&](const Event& E) -> std::string {
    if (E.Kind == Event::Header && E.Type == ZFIN) Finished = true;
    if (Again && E.Kind == Event::Header && (E.Type == ZRINIT || E.Type == ZSKIP)) {
      Sender.Current = 0;
      return Sender.Offer();
    }
    return Sender.DefaultAnswer(E);
  };
  OpenPeerStdio();
  std::string Heard;
  for (;;) {
    pollfd In{0, POLLIN, 0};
    poll(&In, 1, 1000);
    bool Open = TakeInput(&Heard);
    if (!PutWhileTaking(Sender.Respond(Heard), &Heard) || !Open || Finished) return 0;
  }
}
