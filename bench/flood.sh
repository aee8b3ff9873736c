#!/usr/bin/env bash
# The host under a flood of messages, with one command held, and with a huge
# command name: WebKitWebDriver opens the program on a private Xvfb display
# and bench/flood.mjs posts through the page's own bridge.
#
#   bench/flood.sh [--messages N] [BUILD_DIR]   (default: 100,000; build-test)
#
# BUILD_DIR must hold a program built with -DORBEL_AUTOMATION=ON: every read
# of a process's command line sleeps 10 s in its reader (ORBEL_E2E_STALL_READ),
# and "process_list", which reads them, is the command held. Prints:
#   flood         N messages posted at once (half the page's own commands, half
#                 distinct unknown names): how many were answered and how soon,
#                 the main thread's longest unbroken run meanwhile, and the
#                 tree's PSS before, when answered and a minute later
#   held          whether the figures the view shows changed in each second
#                 the command was held, and the largest step of a percent
#                 figure before and after its release
#   50 MiB name   how soon a command named by 50 MiB is answered, the answer's
#                 size and the main thread's longest run
# Targets: every message answered, the longest run at most 50 ms, PSS back
# within 10 % a minute later; the figures changing every second while held,
# no larger step after the release than before; the 50 MiB name answered
# within 1 s in under 1 KiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
messages=100000
build=
while (($#)); do
  case $1 in
    --messages) messages=$2; shift 2 ;;
    *) other_argument "$1"; build=$1; shift ;;
  esac
done
find_program "${build:-$root/build-test}" "" Xvfb node gcc
grep -q '^ORBEL_AUTOMATION:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
  { echo "flood: $build was not configured with -DORBEL_AUTOMATION=ON" >&2; exit 1; }
start_scratch
gcc -O2 -o "$work/main_thread_probe" "$root/bench/main_thread_probe.c" -lX11
start_xvfb "$work"
pids+=("$xvfb_pid")
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1
export ORBEL_E2E_STALL_READ='/proc/*/cmdline:10'
start_webdriver "$work"
pids+=("$webdriver_pid")
ORBEL_BINARY=$program ORBEL_WEBDRIVER=$webdriver_url ORBEL_WEBDRIVER_PID=$webdriver_pid \
  ORBEL_PROBE=$work/main_thread_probe ORBEL_MESSAGES=$messages ORBEL_HELD=process_list \
  node "$root/bench/flood.mjs" || { tail -n 20 "$work/webdriver.log" >&2; exit 1; }
