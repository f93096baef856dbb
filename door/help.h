// `qvrz --help` and `qvrz --version`.
#pragma once

// When the command line is exactly one argument, "--help" or "--version",
// prints the usage or the version on standard output and returns true; the
// door then ends with 0 without looking for the board's files. Any other
// command line, including one where either word stands among others, is the
// board's and returns false, so no board's command line changes meaning.
bool AnswerHelpOrVersion(int ArgumentCount, const char* const* Arguments);
