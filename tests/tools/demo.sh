#!/usr/bin/env bash
# make demo: one download and one upload end to end on this machine, with no
# setup. Two doors are joined by a socketpair (door_pair): for the download
# node 1 sends a list of files and node 2 plays the caller's program
# receiving them; for the upload node 2 plays the caller sending and node 1
# receives. A temporary board is made with qvrz-board init; afterwards the
# files are compared and node 1's transfer log and DSZLOG lines shown.
#
#   tests/tools/demo.sh BUILD_DIRECTORY
set -euo pipefail

BUILD=${1:-build}
QVRZ=$BUILD/qvrz
BOARD_TOOL=$BUILD/qvrz-board
PAIR=$BUILD/tests/door_pair
WORK=$(mktemp -d /tmp/qvrz-demo-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

BOARD=$WORK/board
"$BOARD_TOOL" init "$BOARD" 1 --highest 2 >/dev/null
"$BOARD_TOOL" init "$BOARD" 2 --highest 2 >/dev/null

# A few files: random bytes (every byte value among them), text
# with CR LF lines, an empty file, and a name with a blank.
make_files() {
  local Dir=$1
  mkdir -p "$Dir"
  head -c 300000 /dev/urandom >"$Dir/random.bin"
  seq 1 20000 | sed 's/$/\r/' >"$Dir/numbers.txt"
  : >"$Dir/empty.dat"
  printf 'a name with a blank\n' >"$Dir/read me.txt"
}

# Adds the door's command for node N to Pair: the board's environment, no console.
door() {
  local Node=$1
  shift
  Pair+=(env "QUIVER=$BOARD" QVRZ_CONSOLE=none "DSZLOG=$WORK/dsz.$Node" "$QVRZ" "$Node" 1 57600 "$@")
}

# Compares every file of SOURCE with the file of the same name (any case) in ARRIVED.
compare() {
  local Source=$1 Arrived=$2 File Name Found Status=0
  for File in "$Source"/*; do
    Name=$(basename "$File")
    Found=$(find "$Arrived" -maxdepth 1 -iname "$Name" -print -quit)
    if [ -n "$Found" ] && cmp -s "$File" "$Found"; then
      printf '  %-14s %8d bytes  arrived as %-14s identical\n' "$Name" "$(stat -c %s "$File")" "$(basename "$Found")"
    else
      printf '  %-14s MISSING OR DIFFERENT\n' "$Name"
      Status=1
    fi
  done
  return $Status
}

# Node SENDER sends fresh files in FROM to node RECEIVER receiving into INTO;
# then shows what arrived, and node 1's transfer log and DSZLOG.
transfer() {
  local Title=$1 Sender=$2 Receiver=$3 From=$4 Into=$5 File
  make_files "$From"
  : >"$From.list"
  for File in "$From"/*; do printf '%s\r\n' "$File" >>"$From.list"; done
  mkdir -p "$Into"
  Pair=()
  door "$Sender" D "$From.list"
  Pair+=(---)
  door "$Receiver" U "$Into"
  echo "== $Title"
  local Start=$SECONDS
  "$PAIR" 60 "${Pair[@]}"
  echo "  ($((SECONDS - Start)) s)"
  compare "$From" "$Into"
  echo "-- qvrz-board show TRANSFER.1"
  "$BOARD_TOOL" show "$BOARD/TRANSFER.1" | sed 's/^/  /'
  echo "-- DSZLOG of node 1"
  sed 's/^/  /' "$WORK/dsz.1"
  echo
}

transfer "Download: node 1 sends a list to the caller (a door on node 2 receiving)" 1 2 \
  "$WORK/download" "$WORK/caller"
transfer "Upload: node 1 receives the caller's files (a door on node 2 sending)" 2 1 \
  "$WORK/caller-files" "$WORK/upload"

echo "Both transfers arrived intact."
