// Boards, programs and judgements for the fault and noise tests.
#include "support/fault_runs.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Sets Why only when it returns false. A kill is reported ahead of any exit code or signal, so a
// door that had to be stopped is not described as having crashed.
bool EndedInOrder(const ProgramOutcome& Door, std::string& Why) {
  if (Door.Exited && Door.ExitCode == 0 && !Door.Killed) return true;
  Why = Door.Killed ? "the door did not end by itself"
                    : "the door ended with " + (Door.Exited ? "exit code " + std::to_string(Door.ExitCode)
                                                            : "signal " + std::to_string(Door.Signal));
  return false;
}

Judgement Defect(std::string Why) { return {FileOutcome::Defect, std::move(Why)}; }

}  // namespace

FaultBoard::FaultBoard(int Nodes) {
  for (const char* Directory : {"UP", "SRC", "DOWN"})
    std::filesystem::create_directories(Board.PathOf(Directory));
  BoardConfigFields Config;
  Config.SkipListDirectory = Board.Directory();
  // The node count is narrowed to one byte here and in NodeNumber, so Nodes must stay within 255.
  Config.HighestNode = uint8_t(Nodes);
  for (int Node = 1; Node <= Nodes; ++Node) {
    Board.WriteConfig(std::to_string(Node), Config);
    DoorInfoFields Info;
    Info.InfoText1 = "Node " + std::to_string(Node);
    Info.NodeNumber = uint8_t(Node);
    Board.WriteDoorInfo(std::to_string(Node), Info);
  }
}

std::vector<LogRecord> FaultBoard::Log(int Node) const {
  return ReadLogRecords(Board.PathOf("TRANSFER." + std::to_string(Node)));
}

LineProgram DoorProgram(const FaultBoard& Board, int Node, const std::string& Direction,
                        const std::string& Path) {
  LineProgram Door;
  std::string NodeText = std::to_string(Node);
  Door.Argv = {QVRZ_BINARY, NodeText, "1", "57600", Direction, Path};
  // fd:3 must agree with LineOnFd3 below: the door looks for its COM1 on the descriptor that the
  // runner is told to provide.
  Door.Env = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=fd:3", "QUIVER=" + Board.Board.Directory()};
  Door.LineOnStdio = false;
  Door.LineOnFd3 = true;
  return Door;
}

LineProgram PeerProgram(std::vector<std::string> Argv, const std::string& Directory) {
  LineProgram Peer;
  Peer.Argv = std::move(Argv);
  Peer.Env = {"TZ=UTC"};
  Peer.Directory = Directory;
  return Peer;
}

std::string WriteList(const FaultBoard& Board, const std::string& Name,
                      const std::vector<std::string>& Paths) {
  std::string Text;
  // Each path ends in CR LF, the last one included; an empty Paths writes an empty file.
  for (const std::string& P : Paths) Text += P + "\r\n";
  Board.Board.WriteFile(Name, Text);
  return Board.Path(Name);
}

std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  // A file that cannot be opened yields no characters, so missing and empty files look alike here;
  // FileIsThere tells them apart.
  return std::string(std::istreambuf_iterator<char>(In), {});
}

bool FileIsThere(const std::string& Path) { return std::filesystem::exists(Path); }

// The checks run from the general to the particular: how the door ended, the number of records,
// the bytes on disk, and only then what the record claims. With 1000 bytes sent and the first 400
// on disk, a failed record gives Failed, while a record of success gives Defect.
Judgement JudgeReceived(const ProgramOutcome& Door, const std::vector<LogRecord>& Log,
                        const std::string& ReceivedPath, const std::string& Sent) {
  std::string Why;
  if (!EndedInOrder(Door, Why)) return Defect(Why);
  std::string Held = FileText(ReceivedPath);
  if (Log.size() > 1) return Defect(std::to_string(Log.size()) + " records for one file");
  // This comes before the record is looked at, so wrong bytes are a defect even in a transfer
  // logged as failed. An empty or missing file passes as a beginning of length zero.
  if (Held.size() > Sent.size() || Held != Sent.substr(0, Held.size()))
    return Defect("the file on disk is not a beginning of the file sent (" +
                  std::to_string(Held.size()) + " bytes)");
  // Without a record the transfer counts as failed only if it left no data behind.
  if (Log.empty()) {
    if (!Held.empty()) return Defect("data on disk but no record");
    return {FileOutcome::Failed, ""};
  }
  if (Log[0].Failed) return {FileOutcome::Failed, ""};
  if (Held != Sent)
    return Defect("logged as received with " + std::to_string(Held.size()) + " of " +
                  std::to_string(Sent.size()) + " bytes right");
  return {FileOutcome::Complete, ""};
}

// Looks at the arrived copy only when the log claims success. A partial or differing copy after a
// logged failure, or with no record at all, is simply Failed, unlike in JudgeReceived.
Judgement JudgeSent(const ProgramOutcome& Door, const std::vector<LogRecord>& Log,
                    const std::string& ArrivedPath, const std::string& Sent) {
  std::string Why;
  if (!EndedInOrder(Door, Why)) return Defect(Why);
  if (Log.size() > 1) return Defect(std::to_string(Log.size()) + " records for one file");
  if (Log.empty() || Log[0].Failed) return {FileOutcome::Failed, ""};
  if (FileText(ArrivedPath) != Sent) return Defect("logged as sent, but the copy differs");
  return {FileOutcome::Complete, ""};
}
