#!/usr/bin/env bash
# Prints why each test of the last ctest run in build directory $1 was
# skipped: ctest lists a skipped test by name only, and the reason the test
# gave (GTEST_SKIP() << "why") is in its captured output.
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  / Testing: / { test = $3 }
  /: Skipped$/ { if ((getline reason) > 0) print "skipped " test ": " reason }
' "$log"
