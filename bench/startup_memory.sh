#!/usr/bin/env bash
# Start-up time and resident memory of the program beside a minimal
# WebKitGTK 6.0 page (bench/minimal_webview.c) on the same machine.
#
#   bench/startup_memory.sh [BUILD_DIR] [RUNS]    (default: build, 3 runs)
#
# Start-up: from launch until a pixel of the window shows the page (the
# navigation column's #212121 at 100,400 for the program; the minimal page's
# #0f0f0f background at its centre), polled with ImageMagick `import`
# on a private Xvfb display (resolution about one poll, ~30-60 ms). Median of
# RUNS launches. A launch that ends without its page, or has not shown it
# after 30 s (ORBEL_BENCH_LAUNCH_WAIT; it is then diagnosed with
# e2e/diagnose.sh and killed), fails the run: exit status 1.
# Memory: after 60 s, the sum over the program and every process under it
# (WebKitNetworkProcess, the bubblewrap-sandboxed WebKitWebProcess) of PSS
# (shared pages split between the processes that map them) and of RSS (shared
# libraries counted in each), from /proc/<pid>/smaps_rollup.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
settle=${ORBEL_BENCH_SETTLE:-60}
launch_wait=${ORBEL_BENCH_LAUNCH_WAIT:-30}
program=$build/tessavik-orbel
minimal=$build/bench-minimal-webview

[ -x "$program" ] || { echo "build the program first: $program" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
build_minimal_webview "$minimal"

start_scratch
start_xvfb "$work"
pids+=("$xvfb_pid")

now_ms() { date +%s%3N; }

stop() {  # ends the program gracefully, as a user would
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Milliseconds from launch until the window's pixel at POINT has COLOUR;
# "failed" when the program ends first, "timeout" when it stalls (it is then
# diagnosed and killed).
startup_ms() {
  local binary=$1 title=$2 point=$3 colour=$4 start pid window ms=""
  start=$(now_ms)
  "$binary" >/dev/null 2>"$work/stderr" &
  pid=$!
  while (($(now_ms) - start < launch_wait * 1000)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$title: ended after $(($(now_ms) - start)) ms without its page: $(head -n1 "$work/stderr")" >&2
      wait "$pid" 2>/dev/null || true
      echo failed
      return
    fi
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)
    if [ -n "$window" ] &&
      [ "$(import -window "$window" -crop "1x1+$point" -depth 8 txt:- 2>/dev/null | grep -o "$colour" | head -n1)" = "$colour" ]; then
      ms=$(($(now_ms) - start))
      break
    fi
    sleep 0.02
  done
  if [ -z "$ms" ]; then
    echo "$title: launch timed out" >&2
    diagnose_stall "$pid" "$work/stderr"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  stop "$pid"
  echo "${ms:-timeout}"
}

# Median of the numbers on stdin; a launch that timed out is no figure.
median() { grep -E '^[0-9]+$' | sort -n | awk '{a[NR]=$1} END{print NR ? a[int((NR+1)/2)] : "none"}'; }

measure() {
  local name=$1 binary=$2 title=$3 point=$4 colour=$5 times pid
  times=$(for _ in $(seq "$runs"); do startup_ms "$binary" "$title" "$point" "$colour"; sleep 1; done)
  echo "$name startup runs (ms): $(echo "$times" | tr '\n' ' ')" >&2
  local t timeouts
  timeouts=$(echo "$times" | grep -cE 'timeout|failed' || true)
  t=$(echo "$times" | median)
  # A stalled or failed launch fails the run: its row shows no figure.
  if ((timeouts > 0)); then
    echo "$name: $timeouts of $runs launches timed out or failed (median of the rest: $t ms)" >&2
    t=FAILED
  fi
  "$binary" >/dev/null 2>&1 &
  pid=$!
  sleep "$settle"
  local mem
  mem=$(memory_kb "$pid")
  echo "$name processes: $(descendants "$pid" | xargs -I{} cat /proc/{}/comm 2>/dev/null | tr '\n' ' ')" >&2
  stop "$pid"
  echo "$t $mem"
}

read -r p_ms p_pss p_rss < <(measure "tessavik-orbel" "$program" "Tessavik Orbel" 100+400 "#212121")
read -r m_ms m_pss m_rss < <(measure "minimal" "$minimal" "Minimal WebKitGTK" 450+325 "#0F0F0F")

ratio() {
  case "$1$2" in *[!0-9.]*) echo "n/a"; return ;; esac
  awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}
mb() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

printf '%-28s %14s %14s %8s\n' "" "Tessavik Orbel" "minimal page" "ratio"
printf '%-28s %14s %14s %8s\n' "start to first page (ms)" "$p_ms" "$m_ms" "$(ratio "$p_ms" "$m_ms")"
printf '%-28s %14s %14s %8s\n' "PSS after ${settle} s (MB)" "$(mb "$p_pss")" "$(mb "$m_pss")" "$(ratio "$p_pss" "$m_pss")"
printf '%-28s %14s %14s %8s\n' "RSS after ${settle} s (MB)" "$(mb "$p_rss")" "$(mb "$m_rss")" "$(ratio "$p_rss" "$m_rss")"
case "$p_ms$m_ms" in
  *FAILED*) echo "startup_memory: a launch failed or timed out (see above); its run is a failure, not a figure" >&2; exit 1 ;;
esac
