#!/usr/bin/env bash
# The program while one process's command line cannot be read: each of its
# readers blocks in the kernel for the hold (bench/stuck_cmdline.c), beside a
# baseline run of the same build without that process, in one run.
#
#   bench/blocked_read.sh [--hold SECONDS] [BUILD_DIR]   (default: 40; build-test)
#
# BUILD_DIR must hold a program built with -DORBEL_AUTOMATION=ON: WebKitWebDriver
# opens it on a private Xvfb display, on a copy of the amd-desktop machine tree
# (ORBEL_E2E_MACHINE_ROOT) whose processor temperature this script changes each
# second; the processor load and the processes stay this machine's. A burner
# child changes the load each second. Each run settles 8 s, starts the stuck
# process (the second run only), opens "Procesos" for 2 s (the program reads
# the command lines there) and returns to "Monitoreo", then for the hold less
# 8 s samples the processor gauge and the temperature line and asks the host to
# end a child of this script (end_process, by pid and start time) and for the
# board name, and closes the window while the read is still held. Prints, for
# both runs and stuck / baseline:
#   gauge         in how many seconds the processor gauge changed, and its
#                 longest stand-still
#   temperature   how many times the temperature line changed (the page asks
#                 the temperature every fifth second), and its longest
#                 stand-still
#   end_process   how soon it was answered, and get_board_name likewise
#   close         ms from WM_DELETE_WINDOW to the program's end and its tree's
# Targets: the gauge changing every second and the line every 5 s,
# end_process answered within 1 s, the window closed within 200 ms.
# Runs as root (the stuck process mounts a FUSE file system in a mount
# namespace of its own). About 2 × (hold + 15) s. While the read is held,
# anything else on the machine reading that process's command line (ps, a
# process list) waits too, for at most the hold.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
hold=40
build=
while (($#)); do
  case $1 in
    --hold) hold=$2; shift 2 ;;
    *) other_argument "$1"; build=$1; shift ;;
  esac
done
[[ $hold =~ ^[0-9]+$ ]] && ((hold >= 10 && hold <= 600)) ||
  { echo "blocked_read: --hold takes whole seconds from 10 to 600" >&2; exit 2; }
find_program "${build:-$root/build-test}" "" Xvfb node gcc xdotool
grep -q '^ORBEL_AUTOMATION:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
  { echo "blocked_read: $build was not configured with -DORBEL_AUTOMATION=ON" >&2; exit 1; }
[ -w /dev/fuse ] || { echo "blocked_read: /dev/fuse is needed (and root)" >&2; exit 1; }
start_scratch
gcc -O2 -o "$work/main_thread_probe" "$root/bench/main_thread_probe.c" -lX11
if [ -x "$build/stuck_cmdline" ]; then stuck=$build/stuck_cmdline; else
  stuck=$work/stuck_cmdline
  gcc -O2 -pthread -o "$stuck" "$root/bench/stuck_cmdline.c"
fi
cp -r "$root/tests/fixtures/amd-desktop" "$work/machine"
temperatures=$(find -L "$work/machine/sys/class/hwmon" -name 'temp*_input' -type f)
start_xvfb "$work"
pids+=("$xvfb_pid")
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1
export ORBEL_E2E_MACHINE_ROOT=$work/machine
start_webdriver "$work"
pids+=("$webdriver_pid")
# The driver script ends its children itself; the timeout bounds the whole.
ORBEL_BINARY=$program ORBEL_WEBDRIVER=$webdriver_url ORBEL_WEBDRIVER_PID=$webdriver_pid \
  ORBEL_PROBE=$work/main_thread_probe ORBEL_STUCK=$stuck ORBEL_HOLD=$hold ORBEL_TEMPERATURES=$temperatures \
  timeout --kill-after=10 $((2 * hold + 120)) node "$root/bench/blocked_read.mjs" ||
  { tail -n 20 "$work/webdriver.log" >&2; exit 1; }
