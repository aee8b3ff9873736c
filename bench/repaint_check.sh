#!/usr/bin/env bash
# Whether the running program's monitoring view leaves the DOM alone while
# what it shows stays the same: WebKitWebDriver opens the program on a private
# Xvfb display and bench/repaint_check.mjs lists every DOM change over N s.
#
#   bench/repaint_check.sh [BUILD_DIR] [SECONDS]   (default: build-test, 10 s)
#
# BUILD_DIR must hold a program built with -DORBEL_AUTOMATION=ON. Exit 0 when
# no change rewrote a shown value and changes came at most once a second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
export ORBEL_SECONDS=${2:-10}
binary=$build/tessavik-orbel
grep -q '^ORBEL_AUTOMATION:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
  { echo "repaint_check: $build was not configured with -DORBEL_AUTOMATION=ON" >&2; exit 1; }

# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_scratch
start_xvfb "$work"
pids+=("$xvfb_pid")
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

start_webdriver "$work"
pids+=("$webdriver_pid")
status=0
ORBEL_BINARY=$binary ORBEL_WEBDRIVER=$webdriver_url node "$root/bench/repaint_check.mjs" || status=$?
[ "$status" -eq 0 ] || tail -n 20 "$work/webdriver.log" >&2
exit "$status"
