#!/bin/sh
# latency_lab.sh: two network namespaces joined only through a delayed link, for running
# transfers over kernel TCP with a real round trip on one machine.
#
#   latency_lab.sh up NAME DELAY_MS    makes NAME-a and NAME-b (10.93.0.1 and 10.93.0.2)
#   latency_lab.sh down NAME           ends the lab's processes and removes it again
#
# Each namespace holds one tap device. A VDE hub in NAME-a owns tap "lab" there; a
# wirefilter in NAME-b plugs the hub into tap "lab" of NAME-b and holds every packet back
# DELAY_MS milliseconds in each direction, so the round trip is twice DELAY_MS (0 gives the
# bare path through the hub). No address is reachable from either namespace but the other's,
# and nothing touches the machine's own interfaces. NAME must be unique per run (a process
# id in it does): the lab's directory /run/qvrz-lab/NAME, its namespaces and the processes in
# them belong to that run alone. "down" ends exactly the processes living in the two
# namespaces, by process id, and is safe to repeat. Needs root, ip, bash and vde2.
set -eu

Command=${1:-}
Name=${2:-}
case "$Name" in
  "" | *[!A-Za-z0-9_-]*) echo "usage: $0 up NAME DELAY_MS | down NAME (NAME: letters, digits, - and _)" >&2; exit 2 ;;
esac
[ ${#Name} -le 40 ] || { echo "$0: NAME is longer than 40 characters" >&2; exit 2; }
Dir=/run/qvrz-lab/$Name
NsA=$Name-a
NsB=$Name-b

down() {
  for Ns in "$NsB" "$NsA"; do
    [ -e "/run/netns/$Ns" ] || continue
    for Pid in $(ip netns pids "$Ns" 2>/dev/null); do kill "$Pid" 2>/dev/null || true; done
    Tries=0
    while [ -n "$(ip netns pids "$Ns" 2>/dev/null)" ] && [ $Tries -lt 50 ]; do
      sleep 0.1
      Tries=$((Tries + 1))
    done
    for Pid in $(ip netns pids "$Ns" 2>/dev/null); do kill -9 "$Pid" 2>/dev/null || true; done
    ip netns delete "$Ns" 2>/dev/null || true
  done
  rm -rf "$Dir"
}

# Waits until the tap device exists in namespace $1.
await_tap() {
  Tries=0
  until ip -n "$1" link show lab >/dev/null 2>&1; do
    Tries=$((Tries + 1))
    [ $Tries -le 100 ] || { echo "$0: tap device in $1 did not appear; see $Dir" >&2; return 1; }
    sleep 0.05
  done
}

up() {
  Delay=$1
  case "$Delay" in "" | *[!0-9]*) echo "$0: DELAY_MS must be a whole number" >&2; exit 2 ;; esac
  [ "$(id -u)" = 0 ] || { echo "$0: needs root" >&2; exit 3; }
  for Tool in ip vde_switch wirefilter; do
    command -v "$Tool" >/dev/null || { echo "$0: $Tool is not installed" >&2; exit 3; }
  done
  [ ! -e "$Dir" ] || { echo "$0: $Dir exists: a lab of that name is running" >&2; exit 1; }
  mkdir -p "$Dir"
  trap 'down' EXIT
  ip netns add "$NsA"
  ip netns add "$NsB"
  for Ns in "$NsA" "$NsB"; do
    ip -n "$Ns" link set lo up
    ip netns exec "$Ns" sh -c 'echo "4096 16384 4194304" >/proc/sys/net/ipv4/tcp_wmem'
  done
  ip netns exec "$NsA" vde_switch --daemon --hub --tap lab --sock "$Dir/switch" \
    --pidfile "$Dir/switch.pid" </dev/null >"$Dir/switch.log" 2>&1
  await_tap "$NsA"
  ip netns exec "$NsB" setsid -f sh -c \
    "sleep infinity | exec wirefilter -v '$Dir/switch:tap://lab' -d $Delay --pidfile '$Dir/wirefilter.pid'" \
    </dev/null >"$Dir/wirefilter.log" 2>&1
  await_tap "$NsB"
  ip -n "$NsA" addr add 10.93.0.1/24 dev lab
  ip -n "$NsB" addr add 10.93.0.2/24 dev lab
  ip -n "$NsA" link set lab up
  ip -n "$NsB" link set lab up
  # The link is there once a connection attempt to a closed port is refused from across it.
  Tries=0
  until ip netns exec "$NsA" bash -c 'exec 3<>/dev/tcp/10.93.0.2/9' 2>&1 | grep -q refused; do
    Tries=$((Tries + 1))
    [ $Tries -le 20 ] || { echo "$0: nothing crosses the link; see $Dir" >&2; exit 1; }
    sleep 0.1
  done
  trap - EXIT
}

case "$Command" in
  up) up "${3:-}" ;;
  down) down ;;
  *) echo "usage: $0 up NAME DELAY_MS | down NAME" >&2; exit 2 ;;
esac
