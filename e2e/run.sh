#!/usr/bin/env bash
# End-to-end tests: the real program, built with ORBEL_AUTOMATION=ON, under a
# private Xvfb display, driven by WebKitWebDriver and xdotool.
#
#   e2e/run.sh [BUILD_DIR] [TEST_FILE...]   (default: build-test, as `make test` builds it;
#                                            every ui/e2e/*.test.mjs, or the files named)
#
# Screenshots land in BUILD_DIR/e2e-screenshots/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
shift $(($# > 0 ? 1 : 0))
tests=("${@:-e2e/}")
binary=$build/tessavik-orbel

if [ ! -x "$binary" ]; then
  echo "e2e: $binary not found; build it first:" >&2
  echo "  cmake -S $root -B $build -DORBEL_AUTOMATION=ON && cmake --build $build -j2" >&2
  exit 1
fi
if ! grep -q '^ORBEL_AUTOMATION:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "e2e: $build was not configured with -DORBEL_AUTOMATION=ON; WebKitWebDriver cannot drive it" >&2
  exit 1
fi
for tool in Xvfb WebKitWebDriver xdotool xprop node; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The private display and the driver are started as the benchmarks start them.
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_scratch
start_xvfb "$work" "$work/xvfb.log" || { echo "e2e: see the Xvfb log:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
pids+=("$xvfb_pid")
start_webdriver "$work"
pids+=("$webdriver_pid")

export ORBEL_BINARY=$binary
export ORBEL_WEBDRIVER=$webdriver_url
export ORBEL_SCREENSHOTS=$build/e2e-screenshots
mkdir -p "$ORBEL_SCREENSHOTS"
# If llvmpipe under Xvfb leaves the view blank: ORBEL_E2E_NO_COMPOSITING=1.
[ "${ORBEL_E2E_NO_COMPOSITING:-0}" = 1 ] && export WEBKIT_DISABLE_COMPOSITING_MODE=1
# Only for containers that forbid the web process sandbox (bubblewrap):
# ORBEL_E2E_NO_SANDBOX=1 e2e/run.sh ... Never set in the program itself.
if [ "${ORBEL_E2E_NO_SANDBOX:-0}" = 1 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

# No accessibility bridge: it waits on a bus of its own. accessibility_bus.test.mjs
# starts the program without this, and reads the page's tree over that bus.
export NO_AT_BRIDGE=1
cd "$root/ui"
status=0
# A private session bus, so single-instance behaviour is real and isolated.
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- node --test --test-concurrency=1 "${tests[@]}" || status=$?
else
  node --test --test-concurrency=1 "${tests[@]}" || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "e2e: WebKitWebDriver log:" >&2
  tail -n 30 "$work/webdriver.log" >&2
fi
exit "$status"
