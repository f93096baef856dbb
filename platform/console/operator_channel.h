// The operator's channel: the door's words for the sysop (its messages, the
// hints on what it assumed, why it shows no status window) on standard output
// or standard error, and never on the caller's line.
//
// When the descriptor a line would take is the caller's line, the line goes to
// the sink the door names (its operator log), or nowhere when there is none.
#pragma once
#include <string_view>

struct OperatorChannelState {
  void (*Divert)(std::string_view Text) = nullptr;  // takes what no descriptor may carry
};
extern OperatorChannelState OperatorChannel;

// An operator message line (UTF-8, without its end): on standard output, or on
// standard error when PreferStandardError is set or standard output is the line.
void WriteOperatorLine(std::string_view Text, bool PreferStandardError);

// A note for the sysop: "qvrz: " and Text as one line on standard error.
void WriteOperatorNote(std::string_view Text);
