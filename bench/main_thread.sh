#!/usr/bin/env bash
# How long the program's main thread (the window's) is held, at rest and
# with many processes on the machine, and how soon a closed window ends it.
#
#   bench/main_thread.sh [--seconds N] [--program PATH] [--cases "0 2000 10000"] [BUILD_DIR]
#
# Each case starts that many more sleeping processes, launches the program
# (BUILD_DIR/tessavik-orbel, default build/) on a private Xvfb display with its
# monitoring view, waits 10 s, then samples the main thread's run time every
# millisecond for N seconds (default 30) and prints:
#   longest   the longest unbroken run of the main thread, ms (while it runs,
#             the window answers nothing)
#   busy      the main thread's share of the time, %
#   p99 gap   99th percentile of the time between two moments the thread was
#             seen idle, ms
#   close     ms from WM_DELETE_WINDOW to the program's end, and to the end of
#             its whole tree (web and network processes), its exit status, and
#             how many of its processes were left running 10 s later.
# Targets: with 5,000 and 10,000 extra processes the longest run stays within
# 1.5 x (+5 ms) of the same build at rest; close <= 200 ms, exit status 0,
# nothing left running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
seconds=30
program=
build=
cases="0 2000 10000"
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) other_argument "$1"; build=$1; shift ;;
  esac
done
find_program "$build" "$program" Xvfb xdotool gcc
start_scratch
probe=$work/main_thread_probe
gcc -O2 -o "$probe" "$root/bench/main_thread_probe.c" -lX11
start_xvfb "$work"
pids+=("$xvfb_pid")
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

printf '%-8s %-10s %10s %8s %9s %14s %6s %5s\n' extra processes "longest ms" "busy %" "p99 gap" "close ms/tree" status left
for extra in $cases; do
  start_sleepers "$extra"
  [ -z "$sleepers_pid" ] || pids+=("$sleepers_pid")
  processes=$(ls /proc | grep -c '^[0-9]')
  "$program" >"$work/program.log" 2>&1 &
  pid=$!
  window=$(wait_for_window "$pid" '^Tessavik Orbel$') || { stop_sleepers; exit 1; }
  sleep 10
  read -r longest busy gap < <("$probe" runs "$pid" "$seconds")
  tree=$(descendants "$pid" | tr '\n' ' ')
  read -r close_first close_last < <("$probe" close "$window" $tree)
  status=0
  wait "$pid" || status=$?
  sleep 10
  left=0
  for p in $tree; do kill -0 "$p" 2>/dev/null && left=$((left + 1)); done
  printf '%-8s %-10s %10s %8s %9s %14s %6s %5s\n' "$extra" "$processes" "$longest" "$busy" "$gap" \
    "$close_first/$close_last" "$status" "$left"
  stop_sleepers
done
