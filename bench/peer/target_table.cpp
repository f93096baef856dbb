// The rows of a table of targets, kept until the table is printed.
#include "bench/peer/target_table.h"

#include <cstdio>

namespace bench {

namespace {
// Kept in the order added. PrintTargetTable reads the rows without clearing them, so a second call
// would print them again.
std::vector<TargetRow> Rows;
}

void AddTargetRow(TargetRow R) { Rows.push_back(std::move(R)); }

void PrintTargetTable() {
  std::printf("| target | unit | door | against | against | ratio | goal | met |\n");
  std::printf("|---|---|---:|---|---:|---:|---|---|\n");
  for (const TargetRow& R : Rows) {
    char Ratio[16] = "", Against[32] = "";
    // A ratio of 0 leaves its cell blank, while 0.5 prints as 0.50. Both buffers start empty for
    // each row, so no figure carries over.
    if (R.Ratio > 0) std::snprintf(Ratio, sizeof Ratio, "%.2f", R.Ratio);
    if (!R.AgainstName.empty()) std::snprintf(Against, sizeof Against, "%.3f", R.Against);  // else no comparison
    std::printf("| %s | %s | %.3f | %s | %s | %s | %s | %s |%s\n", R.What.c_str(), R.Unit.c_str(), R.Door,
                R.AgainstName.c_str(), Against, Ratio, R.Goal.c_str(), R.Met ? "yes" : "no", R.Note.c_str());
  }
  std::fflush(stdout);
}

// Series without a failure add nothing. Each name is led by a space because the result is printed
// straight after the row's last bar.
std::string GroupNotes(const std::vector<const Series*>& Group) {
  std::string Note;
  for (const Series* S : Group)
    if (!FailureNote(*S).empty()) Note += " " + S->Name + FailureNote(*S);
  return Note;
}

}  // namespace bench
