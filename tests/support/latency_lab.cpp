// Runs latency_lab.sh and makes sockets inside its namespaces from a thread of its own, which
// enters each namespace with setns: only that thread moves, and it ends afterwards.
#include "support/latency_lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace {

const std::string Script = std::string(QVRZ_SOURCE_DIR) + "/tests/support/latency_lab.sh";
constexpr const char* NearAddress = "10.93.0.1";
constexpr const char* FarAddress = "10.93.0.2";

bool Found(const std::string& Program) {
  // command -v is built into the shell, hence sh. The name is pasted in unquoted, so it must be a
  // plain word.
  return RunProcess("sh", {"-c", "command -v " + Program}).ExitCode == 0;
}

bool EnterNamespace(const std::string& Name) {
  int Fd = open(("/run/netns/" + Name).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  // setns moves only the calling thread, and the thread stays in the namespace after the
  // descriptor is closed.
  bool Entered = setns(Fd, CLONE_NEWNET) == 0;
  close(Fd);
  return Entered;
}

constexpr const char* Prefix = "qvrzlab";

void RunScript(const std::vector<std::string>& Arguments, ProcessResult* Result = nullptr) {
  ProcessOptions Options;
  Options.TimeLimitMs = 30000;
  ProcessResult Ran = RunProcess(Script, Arguments, Options);
  if (Result) *Result = Ran;
}

// Removes the labs of test processes that are gone (killed at a time limit before they could
// remove their own): the process id is part of a lab's name.
void RemoveOrphanedLabs() {
  // With the error code, a missing directory gives an empty loop instead of an exception.
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator("/run/qvrz-lab", Error)) {
    std::string Name = Entry.path().filename().string();
    if (!Name.starts_with(Prefix)) continue;
    // atol stops at the dash: "qvrzlab1234-0" gives 1234. The name built in OpenLatencyLab must
    // keep this shape.
    long Owner = std::atol(Name.c_str() + std::char_traits<char>::length(Prefix));
    // Signal 0 only probes for the process. Just ESRCH proves it gone; a refusal such as EPERM
    // means it still exists. This process's own labs are kept because it is alive.
    if (Owner > 0 && kill(pid_t(Owner), 0) != 0 && errno == ESRCH) RunScript({"down", Name});
  }
}

sockaddr_in Address(const char* Text, uint16_t Port) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  inet_pton(AF_INET, Text, &A.sin_addr);
  return A;
}

// Must run on a thread that can be thrown away, as it ends in another namespace. On failure it
// just returns, leaving Near or Far at -1 for ConnectAcrossLab to judge.
void Connect(const LatencyLab& Lab, int& Near, int& Far) {
  if (!EnterNamespace(Lab.Name + "-b")) return;
  int Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port, which getsockname then writes back into Here.
  sockaddr_in Here = Address(FarAddress, 0);
  socklen_t Size = sizeof Here;
  if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&Here), sizeof Here) != 0 ||
      listen(Listener, 1) != 0 || getsockname(Listener, reinterpret_cast<sockaddr*>(&Here), &Size) != 0 ||
      !EnterNamespace(Lab.Name + "-a")) {
    if (Listener >= 0) close(Listener);
    return;
  }
  Near = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in There = Address(FarAddress, ntohs(Here.sin_port));
  // The kernel completes the handshake from the listen backlog, so one thread can connect first
  // and accept afterwards. Accepting works from here because the listener still belongs to the far
  // namespace.
  if (Near >= 0 && connect(Near, reinterpret_cast<sockaddr*>(&There), sizeof There) == 0)
    Far = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
}

}  // namespace

std::string LatencyLabUnavailable() {
  if (geteuid() != 0) return "the latency lab needs root (network namespaces)";
  for (const char* Tool : {"vde_switch", "wirefilter", "ip", "bash"})
    if (!Found(Tool)) return std::string(Tool) + " is not installed (the latency lab needs it; Debian: vde2, iproute2)";
  return "";
}

bool OpenLatencyLab(LatencyLab& Lab, int DelayMs, std::string& Reason) {
  static std::atomic<int> Count{0};
  RemoveOrphanedLabs();
  // The counter separates labs within one process, the process id those of different processes.
  Lab.Name = Prefix + std::to_string(getpid()) + "-" + std::to_string(Count++);
  Lab.DelayMs = DelayMs;
  ProcessResult Made;
  RunScript({"up", Lab.Name, std::to_string(DelayMs)}, &Made);
  Lab.Up = Made.Exited && Made.ExitCode == 0;
  if (!Lab.Up) Reason = "latency lab: " + Made.Stderr;
  return Lab.Up;
}

void CloseLatencyLab(LatencyLab& Lab) {
  // The name survives closing, and is set even when the script failed, so a half-made lab can
  // still be taken down.
  if (Lab.Name.empty()) return;
  RunScript({"down", Lab.Name});
  Lab.Up = false;
}

bool ConnectAcrossLab(const LatencyLab& Lab, int& Near, int& Far) {
  Near = Far = -1;
  std::thread Maker([&] { Connect(Lab, Near, Far); });
  // Joining first makes Near and Far final before they are read below.
  Maker.join();
  if (Near >= 0 && Far >= 0) return true;
  if (Near >= 0) close(Near);
  if (Far >= 0) close(Far);
  // The caller gets both sockets or neither, with nothing left to close after a failure.
  Near = Far = -1;
  return false;
}

long BytesInFlight(int Fd) {
  int Queued = 0, Unsent = 0;
  if (ioctl(Fd, SIOCOUTQ, &Queued) != 0 || ioctl(Fd, SIOCOUTQNSD, &Unsent) != 0) return -1;
  // The first count includes bytes not yet sent, the second only those: 5000 queued with 2000
  // unsent leaves 3000 in flight. A failed query gives -1.
  return long(Queued) - long(Unsent);
}

double LeastRoundTripMs(int Fd) {
  tcp_info Info{};
  socklen_t Size = sizeof Info;
  if (getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Size) != 0) return 0;
  // The kernel reports microseconds: 50000 becomes 50.0. A result of 0 means the query failed.
  return Info.tcpi_min_rtt / 1000.0;
}
