// An inline step that calls out of line into the file that calls it back.
#pragma once
void ComWaitToSend();
inline void ComPrepareToSend() {
  if (true) ComWaitToSend();
}
