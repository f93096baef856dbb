// The table of targets that bench_targets and the other target benchmarks print: each row a
// figure of the door, the figure it is compared with (measured in the same run), their ratio
// and the goal.
#pragma once
#include <string>
#include <vector>

#include "bench/peer/peer_runs.h"

namespace bench {

struct TargetRow {
  std::string What;
  std::string Unit;
  double Door = 0, Against = 0;
  std::string AgainstName;
  double Ratio = 0;  // Door / Against, 0 when it means nothing here
  std::string Goal;
  bool Met = false;
  std::string Note;
};

void AddTargetRow(TargetRow R);
// Prints the rows added so far as one markdown table.
void PrintTargetTable();
// The failure notes of the series of a group, each after its name.
std::string GroupNotes(const std::vector<const Series*>& Group);

}  // namespace bench
