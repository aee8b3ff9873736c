#!/usr/bin/env bash
# Whether the running program's monitoring view leaves the DOM alone while
# what it shows stays the same: WebKitWebDriver opens the program on a private
# Xvfb display and bench/repaint_check.mjs lists every DOM change over N s.
#
#   bench/repaint_check.sh [BUILD_DIR] [SECONDS]   (default: build-test, 10 s)
#
# BUILD_DIR must hold a program built with -DORBEL_AUTOMATION=ON. Exit 0 when
# no change rewrote a shown value and changes came at most once a second.
#
# With strace at hand it also prints the bitmaps the web process paints into
# over the same seconds (without compositing WebKit paints each frame's
# changed area into a fresh shared bitmap the size of that area's bounds):
# the whole content column is 700 x 650 px, 1,820,000 bytes; a second at rest
# should paint only the area around the changed figures, less than that.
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
ORBEL_BINARY=$binary ORBEL_WEBDRIVER=$webdriver_url node "$root/bench/repaint_check.mjs" 2>"$work/check.err" &
check=$!
tracer=
if command -v strace >/dev/null; then
  for _ in $(seq 600); do grep -qx watching "$work/check.err" && break; sleep 0.1; done
  web=$(for pid in $(descendants "$webdriver_pid"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$pid"
  done | tail -n1)
  if [ -n "$web" ]; then
    strace -f -e trace=ftruncate -o "$work/paint.trace" -p "$web" 2>/dev/null &
    tracer=$!
  fi
fi
wait "$check" || status=$?
cat "$work/check.err" >&2
if [ -n "$tracer" ]; then
  kill "$tracer" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  # Only the web process's shared bitmaps are sized with ftruncate.
  sed -n 's/.*ftruncate([0-9]*, \([0-9]*\)).*/\1/p' "$work/paint.trace" | sort -n | awk -v s="$ORBEL_SECONDS" '
    { v[NR] = $1; sum += $1 }
    END {
      if (!NR) { print "painted: nothing"; exit }
      printf "painted: %d frames in about %d s; bitmap bytes a frame: median %d, largest %d, mean %d\n",
        NR, s, v[int((NR + 1) / 2)], v[NR], sum / NR
    }'
fi
[ "$status" -eq 0 ] || tail -n 20 "$work/webdriver.log" >&2
exit "$status"
