// Finding Node.js and the npm modules, and the driver scripts' command lines.
#include "support/npm_peers.h"

#include <unistd.h>

#include <filesystem>

namespace {

// Finds out whether the npm peers can run and builds the command lines that start them. The check
// tries node on PATH first, then each module's package.json, and reports the first thing it fails
// to find. Both the check and the command lines start from this one directory, fixed at compile
// time.
const std::string PeersDirectory = std::string(QVRZ_SOURCE_DIR) + "/tests/peers";

bool NodeOnPath() {
  const char* Path = getenv("PATH");
  std::string Rest = Path ? Path : "";
  // With "/bin:/usr/bin" (size 13) Start goes 0, 5, 14. After the last entry it is one past the
  // size, and that ends the loop. An unset PATH is handled like an empty one.
  for (size_t Start = 0; Start <= Rest.size();) {
    size_t End = Rest.find(':', Start);
    if (End == std::string::npos) End = Rest.size();
    std::string Candidate = Rest.substr(Start, End - Start) + "/node";
    if (access(Candidate.c_str(), X_OK) == 0) return true;
    Start = End + 1;
  }
  return false;
}

}  // namespace

std::string NpmPeersMissing() {
  if (!NodeOnPath()) return "node is not installed (.ci/run installs it)";
  for (const char* Module : {"zmodem.js", "zmodem2"}) {
    if (!std::filesystem::exists(PeersDirectory + "/node_modules/" + Module + "/package.json"))
      return std::string("npm module ") + Module + " is not installed in tests/peers (.ci/run: npm ci)";
  }
  return "";
}

std::vector<std::string> NpmPeerArgv(NpmLibrary Library, const std::vector<std::string>& Arguments) {
  std::string Script = Library == NpmLibrary::ZmodemJs ? "zmodemjs_peer.js" : "zmodem2_peer.js";
  std::vector<std::string> Argv = {"node", PeersDirectory + "/" + Script};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  return Argv;
}

const char* NpmLibraryName(NpmLibrary Library) {
  return Library == NpmLibrary::ZmodemJs ? "zmodem.js" : "zmodem2";
}
