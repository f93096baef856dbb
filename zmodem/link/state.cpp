// The one instance of the status block and of the engine state.
#include "zmodem/link/state.h"

TransferStatus Transfer;
EngineState Engine;

void ProtocolInit() {
  Engine.AllowCrc32 = true;
  Engine.AllowResume = true;
  Engine.FileCounter = 1;
}

void CallProgress() {
  if (Engine.ProgressCallback) Engine.ProgressCallback();
}

void CallFileStart() {
  if (Engine.FileStartCallback) Engine.FileStartCallback();
}

void PostStatus(std::string_view Text) {
  Transfer.StatusText.assign(Text.substr(0, 255));
  CallProgress();
}
