// A hostile ZModem peer on standard input and output, for the fault tests.
//
//   hostile_peer <mode> [seed]
//
// Every mode reads and drops whatever the door sends and writes its own bytes
// as fast as the line takes them, until the line is gone:
//   garbage    random bytes, for ever
//   zrqinit    a hex ZRQINIT, again and again
//   zfile      the same ZFILE header and information subpacket, again and again
//   zeof       one ZFILE offer, then ZEOF at a wrong offset, again and again
//   zdata      one ZFILE offer, then a ZDATA header and an empty subpacket, again and again
//   zsinit     a ZSINIT with its attention string, then silence
//   zsinits    a ZSINIT with its attention string, again and again
//   zfreecnt   a ZFREECNT, again and again
//   zfilecrc   a ZFILE whose information subpacket has a bad CRC, again and again
//   pauses     a ZSINIT whose attention string is 1024 pauses and one ZFILE offer,
//              then ZDATA at a wrong offset, again and again
//   zrinit     a receiver's ZRINIT, again and again
//   zrpos      one ZRINIT, then ZRPOS 0, again and again
//   zack       one ZRINIT, then ZACK, again and again
#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/peer_stdio.h"
#include "support/scripted_sender.h"
#include "zmodem/link/constants.h"

namespace {

using namespace zwire;

// The bytes written once at the start and the bytes repeated after them.
struct Script {
  std::string Once;
  std::string Repeated;
};

std::string OfferOf(const std::string& Name) {
  OfferedFile File;
  File.Name = Name;
  File.Data = std::string(100000, 'x');
  File.OctalTime = "14052172532";
  return BinHeader(ZFILE, 0, false) + Subpacket(FileBlock(File), ZCRCW, false);
}

bool ChooseScript(const std::string& Mode, Script& S) {
  std::string Init = ZrinitHeader(CANFDX | CANOVIO | CANFC32, 0);
  if (Mode == "zrqinit") S.Repeated = HexHeaderAt(ZRQINIT, 0);
  else if (Mode == "zfile") S.Repeated = OfferOf("same.bin");
  else if (Mode == "zeof") S = {OfferOf("eof.bin"), BinHeader(ZEOF, 77777, false)};
  else if (Mode == "zdata") S = {OfferOf("data.bin"), BinHeader(ZDATA, 0, false) + Subpacket("", ZCRCW, false)};
  else if (Mode == "zsinit") S.Once = BinHeader(ZSINIT, 0, false) + Subpacket(std::string("\x03", 1), ZCRCW, false);
  else if (Mode == "zsinits") S.Repeated = BinHeader(ZSINIT, 0, false) + Subpacket(std::string("\x03", 1), ZCRCW, false);
  else if (Mode == "pauses")
    S = {BinHeader(ZSINIT, 0, false) + Subpacket(std::string(1024, '\xDE'), ZCRCW, false) + OfferOf("pause.bin"),
         BinHeader(ZDATA, 77777, false) + Subpacket("p", ZCRCE, false)};
  else if (Mode == "zfreecnt") S.Repeated = HexHeaderAt(ZFREECNT, 0);
  else if (Mode == "zfilecrc") S.Repeated = BinHeader(ZFILE, 0, false) + DamagedSubpacket("bad.bin\0" "5 0", ZCRCW, false);
  else if (Mode == "zrinit") S.Repeated = Init;
  else if (Mode == "zrpos") S = {Init, HexHeaderAt(ZRPOS, 0)};
  else if (Mode == "zack") S = {Init, HexHeaderAt(ZACK, 0)};
  else return Mode == "garbage";
  return true;
}

}  // namespace

int main(int ArgumentCount, char** Arguments) {
  if (ArgumentCount < 2) {
    std::fprintf(stderr, "usage: hostile_peer <mode> [seed]\n");
    return 2;
  }
  std::string Mode = Arguments[1];
  Script S;
  if (!ChooseScript(Mode, S)) {
    std::fprintf(stderr, "hostile_peer: unknown mode %s\n", Mode.c_str());
    return 2;
  }
  OpenPeerStdio();
  std::mt19937_64 Random(ArgumentCount > 2 ? std::strtoull(Arguments[2], nullptr, 10) : 1);
  if (!PutWhileTaking(S.Once, nullptr)) return 0;
  if (S.Repeated.empty() && Mode != "garbage") {
    pollfd In{0, POLLIN, 0};
    while (poll(&In, 1, -1) >= 0 && TakeInput(nullptr)) continue;
    return 0;
  }
  for (;;) {
    std::string Bytes = S.Repeated;
    if (Mode == "garbage") {
      Bytes.resize(4096);
      for (char& C : Bytes) C = char(Random());
    }
    if (!PutWhileTaking(Bytes, nullptr)) return 0;
  }
}
