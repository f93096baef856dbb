// The line of a scripted peer program: its standard input and output, both
// non-blocking, read while it writes so that neither side waits on the other.
#pragma once
#include <string>

// Makes standard input and output non-blocking and a broken line no signal.
void OpenPeerStdio();

// Takes what has arrived, appending it to Heard (or dropping it when Heard is
// null); false once the line is gone.
bool TakeInput(std::string* Heard);

// Writes Bytes while taking input as TakeInput does; false once the line is gone.
bool PutWhileTaking(const std::string& Bytes, std::string* Heard);
