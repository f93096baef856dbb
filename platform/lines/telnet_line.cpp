// The telnet line.
//
// Telnet reserves byte FFh (IAC) to start its commands. Every FFh the door
// sends goes out doubled. Incoming bytes are scanned for IAC with memchr, so a
// block without FFh is handed on where it lies; a doubled IAC becomes one data
// byte FFh, and option negotiation, subnegotiation and the other commands are
// taken out of the block before the UART sees it. The scan keeps its place
// between reads, so a command split over two reads is still recognised.
//
// Negotiation aims at binary transmission both ways: the line asks for it when
// it opens, agrees to BINARY and SUPPRESS-GO-AHEAD, and refuses every other
// option. Each side of an option is No, Yes, or WantYes (asked, no answer
// yet); a request that matches the state or answers our own is not answered,
// which keeps two telnets from answering each other forever.
//
// While binary is agreed no byte is translated. Should the other side refuse
// it, the line keeps the network virtual terminal's rule for CR: a CR goes out
// as CR NUL and an incoming CR NUL is taken as CR, so the door's data still
// cross unchanged.
#include "platform/lines/telnet_line.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr uint8_t OptionBinary = 0, OptionSuppressGoAhead = 3;
constexpr uint8_t Cr = 13, Nul = 0;

enum class OptionState : uint8_t { No, Yes, WantYes };

// Where the scan of incoming bytes stands.
enum class InputState : uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationIac };

bool Wanted(uint8_t Option) { return Option == OptionBinary || Option == OptionSuppressGoAhead; }

class TelnetLine : public HostLine {
 public:
  explicit TelnetLine(std::unique_ptr<HostLine> Wrapped) : Inner(std::move(Wrapped)) {
    Local[OptionBinary] = Remote[OptionBinary] = OptionState::WantYes;
    const uint8_t Requests[] = {Iac, Will, OptionBinary, Iac, Do, OptionBinary};
    Inner->Write(Requests, sizeof Requests);
  }

  long Read(uint8_t* Buffer, size_t Size) override {
    long Count = Inner->Read(Buffer, Size);
    if (Count <= 0) return Count;
    size_t Kept = Decode(Buffer, size_t(Count));
    SendReplies();
    return long(Kept);
  }

  bool Write(const uint8_t* Data, size_t Size) override {
    if (Binary(Local) && !std::memchr(Data, Iac, Size)) return Inner->Write(Data, Size);
    Encoded.clear();
    if (Binary(Local))
      EncodeBinary(Data, Size);
    else
      EncodeText(Data, Size);
    return Inner->Write(Encoded.data(), Encoded.size());
  }

  bool WriteStalled() override { return Inner->WriteStalled(); }
  void WaitForInput(uint32_t Ms) override { Inner->WaitForInput(Ms); }
  int PollDescriptor() override { return Inner->PollDescriptor(); }
  bool HasModemLines() override { return Inner->HasModemLines(); }
  void DrainTo(size_t Limit, uint32_t Ms) override { Inner->DrainTo(Limit, Ms); }
  // The dropped bytes still pass the scan, so that their commands are answered
  // and a command that the purge cuts in two is not taken for data.
  void DiscardInput() override {
    uint8_t Scratch[16384];
    for (int Round = 0; Round < 64; ++Round) {
      long Count = Inner->Read(Scratch, sizeof Scratch);
      if (Count <= 0) break;
      Decode(Scratch, size_t(Count));
    }
    SendReplies();
    Inner->DiscardInput();
  }
  void SetFormat(uint32_t BitsPerSecond, uint8_t LineControl) override {
    Inner->SetFormat(BitsPerSecond, LineControl);
  }
  void SetModemControl(bool Dtr, bool Rts) override { Inner->SetModemControl(Dtr, Rts); }
  ModemSignals ReadModemSignals() override { return Inner->ReadModemSignals(); }

 private:
  using OptionStates = std::array<OptionState, 256>;

  static bool Binary(const OptionStates& Side) { return Side[OptionBinary] != OptionState::No; }

  // Moves the data bytes of Bytes to its front; returns how many there are.
  size_t Decode(uint8_t* Bytes, size_t Count) {
    size_t In = 0, Out = 0;
    while (In < Count) {
      if (State == InputState::Data && Binary(Remote)) {
        const void* Found = std::memchr(Bytes + In, Iac, Count - In);
        size_t Run = Found ? size_t(static_cast<const uint8_t*>(Found) - (Bytes + In)) : Count - In;
        if (Out != In) std::memmove(Bytes + Out, Bytes + In, Run);
        Out += Run;
        In += Run;
        if (In == Count) break;
      }
      uint8_t Byte = Bytes[In++];
      if (TakeByte(Byte)) Bytes[Out++] = Byte;
    }
    return Out;
  }

  // Moves the scan on by one byte; true when Byte is a data byte for the door.
  bool TakeByte(uint8_t Byte) {
    switch (State) {
      case InputState::Data:
        return TakeDataByte(Byte);
      case InputState::Command:
        return TakeCommand(Byte);
      case InputState::Option:
        State = InputState::Data;
        Negotiate(Verb, Byte);
        return false;
      case InputState::Subnegotiation:
        if (Byte == Iac) State = InputState::SubnegotiationIac;
        return false;
      case InputState::SubnegotiationIac:
        // IAC IAC is a data byte of the subnegotiation; IAC SE ends it, and so
        // does any other command, which is then taken as such.
        if (Byte == Iac) {
          State = InputState::Subnegotiation;
          return false;
        }
        State = InputState::Data;
        return Byte == Se ? false : TakeCommand(Byte);
    }
    return false;
  }

  bool TakeDataByte(uint8_t Byte) {
    if (Byte == Iac) {
      State = InputState::Command;
      return false;
    }
    if (Binary(Remote)) return true;
    bool Padding = AfterCr && Byte == Nul;  // CR NUL stands for a bare CR
    AfterCr = Byte == Cr;
    return !Padding;
  }

  bool TakeCommand(uint8_t Byte) {
    State = InputState::Data;
    AfterCr = false;
    if (Byte == Iac) return true;
    if (Byte == Sb) {
      State = InputState::Subnegotiation;
    } else if (Byte >= Will) {
      Verb = Byte;
      State = InputState::Option;
    }
    return false;  // NOP, GA, AYT and the other commands carry nothing for the door
  }

  void Negotiate(uint8_t Request, uint8_t Option) {
    bool AboutRemote = Request == Will || Request == Wont;
    OptionState& Side = AboutRemote ? Remote[Option] : Local[Option];
    uint8_t Agree = AboutRemote ? Do : Will, Refuse = AboutRemote ? Dont : Wont;
    if (Request == Will || Request == Do) {
      if (Side == OptionState::No) {
        bool Accept = Wanted(Option);
        if (Accept) Side = OptionState::Yes;
        QueueCommand(Accept ? Agree : Refuse, Option);
      } else {
        Side = OptionState::Yes;
      }
      return;
    }
    if (Side == OptionState::Yes) QueueCommand(Refuse, Option);
    Side = OptionState::No;
  }

  void QueueCommand(uint8_t Command, uint8_t Option) {
    const uint8_t Sequence[] = {Iac, Command, Option};
    Replies.insert(Replies.end(), Sequence, Sequence + sizeof Sequence);
  }

  void SendReplies() {
    if (Replies.empty()) return;
    Inner->Write(Replies.data(), Replies.size());
    Replies.clear();
  }

  void EncodeBinary(const uint8_t* Data, size_t Size) {
    const uint8_t* End = Data + Size;
    while (Data < End) {
      const void* Found = std::memchr(Data, Iac, size_t(End - Data));
      const uint8_t* Stop = Found ? static_cast<const uint8_t*>(Found) + 1 : End;
      Encoded.insert(Encoded.end(), Data, Stop);
      if (Found) Encoded.push_back(Iac);
      Data = Stop;
    }
  }

  void EncodeText(const uint8_t* Data, size_t Size) {
    for (size_t At = 0; At < Size; ++At) {
      Encoded.push_back(Data[At]);
      if (Data[At] == Iac) Encoded.push_back(Iac);
      if (Data[At] == Cr) Encoded.push_back(Nul);
    }
  }

  std::unique_ptr<HostLine> Inner;
  OptionStates Local{};   // options this side performs
  OptionStates Remote{};  // options the other side performs
  InputState State = InputState::Data;
  uint8_t Verb = 0;       // WILL, WONT, DO or DONT awaiting its option byte
  bool AfterCr = false;
  std::vector<uint8_t> Replies;
  std::vector<uint8_t> Encoded;
};

}  // namespace

std::unique_ptr<HostLine> WrapInTelnet(std::unique_ptr<HostLine> Inner) {
  return std::make_unique<TelnetLine>(std::move(Inner));
}
