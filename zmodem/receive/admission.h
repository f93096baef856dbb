// Admission of an offered file: new, resume, replace or skip.
#pragma once
#include <cstdint>

// Reads the ZFILE block in Engine.RxBuffer and decides what happens to the
// file. Returns 0 with Receiver.ReceiveFile open at Engine.ResumeOffset, ZSKIP
// for a skipped or refused file (nothing opened; Receiver.Refused tells them
// apart), or -1 with the reason in StatusText. Transfer.Reason says why a file
// was refused, skipped as a repeat, or ended the batch.
int16_t AdmitFile();
