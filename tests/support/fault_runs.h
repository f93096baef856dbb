// Runs of the built door on a relayed line for the fault and noise tests: a
// board with several nodes, the door and its peers as programs on the line,
// and the judgement of one file's outcome from the disk and the transfer log.
//
// The judgement is the rule the door must keep on any line: a file it logs as
// received (Failed 0) is byte for byte the file sent; a file it logs as failed
// is on disk, if at all, as a correct beginning of the file sent; and the door
// ends by itself with exit code 0.
#pragma once
#include <string>
#include <vector>

#include "support/line_relay.h"
#include "support/receiver_harness.h"  // LogRecord, ReadLogRecords
#include "support/temp_board.h"

// A board home with CONFIG.<n> and QVRDOOR.<n> for nodes 1 to Nodes (each
// QVRDOOR's first text is "Node <n>") and the directories UP, SRC and DOWN.
struct FaultBoard {
  explicit FaultBoard(int Nodes = 1);
  std::string Path(const std::string& Name) const { return Board.PathOf(Name); }
  std::vector<LogRecord> Log(int Node = 1) const;
  TempBoard Board;
};

// The door on node Node, its line on descriptor 3, no console, TZ=UTC.
// Direction "U" receives into Path; "D" sends the list file Path.
LineProgram DoorProgram(const FaultBoard& Board, int Node, const std::string& Direction,
                        const std::string& Path);
// lrzsz (or another peer) on standard input and output in Directory, TZ=UTC.
LineProgram PeerProgram(std::vector<std::string> Argv, const std::string& Directory);

// Writes the list file Name in the board home naming the files Paths, CR LF lines.
std::string WriteList(const FaultBoard& Board, const std::string& Name,
                      const std::vector<std::string>& Paths);

enum class FileOutcome { Complete, Failed, Defect };
struct Judgement {
  FileOutcome Outcome = FileOutcome::Defect;
  std::string Why;  // for a defect: what was wrong
};

// The door received Sent into ReceivedPath and wrote Log; Door is how it ended.
Judgement JudgeReceived(const ProgramOutcome& Door, const std::vector<LogRecord>& Log,
                        const std::string& ReceivedPath, const std::string& Sent);
// The door sent Sent and wrote Log; what arrived at the other end is in ArrivedPath.
Judgement JudgeSent(const ProgramOutcome& Door, const std::vector<LogRecord>& Log,
                    const std::string& ArrivedPath, const std::string& Sent);

// The whole of a file, empty when it is missing.
std::string FileText(const std::string& Path);
bool FileIsThere(const std::string& Path);
