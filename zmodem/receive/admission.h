// Admission of an offered file: new, resume, replace or skip.
#pragma once
#include <cstdint>

// Reads the ZFILE block in Engine.RxBuffer and decides what happens to the
// file. Returns 0 with Receiver.ReceiveFile open at Engine.ResumeOffset, ZSKIP
// for a skipped file (nothing opened), or -1 with the reason in StatusText.
int16_t AdmitFile();
