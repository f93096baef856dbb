// Writing the operator log's lines.
#include "board/operator_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/cp437.h"
#include "platform/console/operator_channel.h"

// Formats the session's events as text lines and appends them to the file QVRZ_LOG names.
// OperatorLog is the state shared by the functions here: the start resets it and opens the log,
// each ended file adds to its counts, and the finish prints the totals and closes. Without an open
// log the lines are dropped but the counting goes on. Notes may also come outside a session, and
// then open and close the log themselves.
OperatorLogState OperatorLog;

namespace {

// "2026-12-23T20:30:01Z node 1 pid 4242 " and Text, as one write.
void WriteLine(const std::string& Text) {
  if (OperatorLog.Fd < 0) return;
  char Stamp[32];
  time_t Now = time(nullptr);
  struct tm Utc;
  gmtime_r(&Now, &Utc);
  strftime(Stamp, sizeof Stamp, "%Y-%m-%dT%H:%M:%SZ", &Utc);
  std::string Line = std::string(Stamp) + " node " + OperatorLog.Node + " pid " +
                     std::to_string(getpid()) + " " + Text + "\n";
  ssize_t Written;
  // A write interrupted before it took any byte gives -1 with EINTR, so repeating it cannot put
  // the line in the log twice.
  do Written = write(OperatorLog.Fd, Line.data(), Line.size());
  while (Written < 0 && errno == EINTR);
}

// O_CLOEXEC keeps the descriptor from passing to a program started by exec.
int OpenLog(const char* Path) { return open(Path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

const char* Direction(bool Sending) { return Sending ? "download" : "upload"; }

// "complete", "skipped: caller skipped", "failed: lost carrier", ...
std::string Result(const FileRecord& File) {
  // Failed is tested before Skipped, so a file with both flags reads "failed"; LogFileToOperator
  // counts in the same order.
  std::string Result = File.Failed ? "failed" : File.Skipped ? "skipped" : "complete";
  std::string Reason = FileReasonText(File.Reason);
  // A reason that only repeats the result is left out, giving "complete" and not "complete:
  // complete".
  return Reason == Result ? Result : Result + ": " + Reason;
}

}  // namespace

void StartOperatorNotes(const std::string& Node) {
  OperatorLog.Node = Node.empty() ? "?" : Node;
  OperatorChannel.Divert = LogNoteToOperator;
}

void LogNoteToOperator(std::string_view Text) {
  // Borrowed remembers that no session held the log, so that only a descriptor opened here is
  // closed below and a running session keeps its own.
  bool Borrowed = OperatorLog.Fd < 0;
  if (Borrowed) {
    const char* Path = std::getenv("QVRZ_LOG");
    if (!Path || !*Path) return;
    OperatorLog.Fd = OpenLog(Path);
  }
  WriteLine("note " + MaskControlCharacters(Text));
  if (Borrowed && OperatorLog.Fd >= 0) close(OperatorLog.Fd);
  if (Borrowed) OperatorLog.Fd = -1;
}

void StartOperatorLog(const std::string& Node, bool Sending, const std::string& Line, int Port,
                      int32_t Speed) {
  // Clears the counts and PeerCrc of an earlier session, and the node too, which is therefore set
  // again.
  OperatorLog = {};
  OperatorLog.Node = Node.empty() ? "?" : Node;
  OperatorLog.Sending = Sending;
  const char* Path = std::getenv("QVRZ_LOG");
  if (!Path || !*Path) return;
  OperatorLog.Fd = OpenLog(Path);
  if (OperatorLog.Fd < 0) {
    WriteOperatorNote(std::string("cannot open the operator log ") + Path + ": " + std::strerror(errno));
    return;
  }
  WriteLine(std::string("start ") + Direction(Sending) + " line " + Line + " (COM" +
            std::to_string(Port) + ") " + std::to_string(Speed) + " bit/s");
}

void LogFileToOperator(const FileRecord& File, const std::string& CrcKind) {
  // A file that brought no data leaves the CRC seen earlier in place for the closing line.
  if (!CrcKind.empty()) OperatorLog.PeerCrc = CrcKind;
  ++(File.Failed ? OperatorLog.Failed : File.Skipped ? OperatorLog.Skipped : OperatorLog.Complete);
  // A file that took 0 seconds shows "-", which avoids dividing by zero.
  std::string Rate = File.Seconds > 0 ? std::to_string(File.Bytes / File.Seconds) : "-";
  WriteLine(std::string("file ") + (File.Direction == LogSent ? "sent" : "received") + " \"" +
            MaskControlCharacters(File.HostPath) + "\" " + std::to_string(File.Bytes) + " bytes " +
            std::to_string(File.Seconds) + " s " + Rate + " cps " + Result(File));
}

void FinishOperatorLog(const std::string& PeerWords) {
  std::string Peer = OperatorLog.PeerCrc.empty() ? "sent no file data" : OperatorLog.PeerCrc;
  if (!PeerWords.empty()) Peer += ", " + PeerWords;
  int Files = OperatorLog.Complete + OperatorLog.Skipped + OperatorLog.Failed;
  WriteLine(std::string("end ") + Direction(OperatorLog.Sending) + " " + std::to_string(Files) +
            " files: " + std::to_string(OperatorLog.Complete) + " complete, " +
            std::to_string(OperatorLog.Skipped) + " skipped, " + std::to_string(OperatorLog.Failed) +
            " failed; peer " + Peer);
  if (OperatorLog.Fd >= 0) close(OperatorLog.Fd);
  // Back to -1, so a later note opens the log for itself instead of writing to a closed
  // descriptor.
  OperatorLog.Fd = -1;
}
