#!/usr/bin/env bash
# The process view with many sleeping processes: a screenshot at 900 × 650, and the
# longest frame gap while the list is scrolled from top to bottom (a figure for
# "stays smooth"; the machine should be quiet).
#
#   bench/processes_view.sh [BUILD_DIR] [COUNT]   (default: build-test, 10000)
#
# BUILD_DIR must be configured with -DORBEL_AUTOMATION=ON (as `make test` builds it).
# The screenshot lands in BUILD_DIR/e2e-screenshots/processes-many.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
for argument in "$@"; do other_argument "$argument"; done
build=$(cd "${1:-$root/build-test}" && pwd)
count=${2:-10000}

start_scratch
start_sleepers "$count"
pids+=("$sleepers_pid")
ORBEL_SLEEPERS=$count "$root/e2e/run.sh" "$build" "$root/ui/e2e/processes_many.mjs"
stop_sleepers
