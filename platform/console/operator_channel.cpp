// Choosing the descriptor for the operator's lines, away from the caller's line.
#include "platform/console/operator_channel.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/lines/caller_line.h"

OperatorChannelState OperatorChannel;

namespace {

void Divert(std::string_view Text) {
  if (OperatorChannel.Divert) OperatorChannel.Divert(Text);
}

// Flushing here gets the line out at once even when Out is a fully buffered file or pipe.
void WriteOn(FILE* Out, std::string_view Prefix, std::string_view Text) {
  std::string Line = std::string(Prefix) + std::string(Text) + "\n";
  fwrite(Line.data(), 1, Line.size(), Out);
  fflush(Out);
}

}  // namespace

void WriteOperatorLine(std::string_view Text, bool PreferStandardError) {
  // With PreferStandardError set, standard output is never tried, so a line barred from standard
  // error goes to Divert.
  if (!PreferStandardError && !IsCallerLine(STDOUT_FILENO))
    WriteOn(stdout, "", Text);
  else if (!IsCallerLine(STDERR_FILENO))
    WriteOn(stderr, "", Text);
  else
    Divert(Text);
}

void WriteOperatorNote(std::string_view Text) {
  // There is no fallback to standard output; the diverted text lacks the "qvrz: " prefix and the
  // newline.
  if (IsCallerLine(STDERR_FILENO))
    Divert(Text);
  else
    WriteOn(stderr, "qvrz: ", Text);
}
