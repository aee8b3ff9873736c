#!/usr/bin/env bash
# Whether every launch shows its window: N launches of the program, each on a
# new Xvfb display with a new home folder (as a first run on a fresh machine:
# no fontconfig, Mesa or WebKit caches), one after the other.
#
#   bench/launch_check.sh [--bus private|none] [--wait SECONDS] [BUILD_DIR] [N]
#
#   --bus private   each launch gets its own session bus (as e2e/run.sh); default
#   --bus none      no session bus at all
#   --wait          how long a launch may take to show its window (default 30 s)
#
# A launch that ends before its window shows is a failure (exit status and
# stderr are printed); one whose window has not shown by the wait is a stall,
# diagnosed with e2e/diagnose.sh (stderr, stacks, open files, bus names) and
# then killed. Exit 0 only when all N windows showed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bus=private
wait_s=30
positional=()
while (($#)); do
  case $1 in
    --bus) bus=$2; shift 2 ;;
    --wait) wait_s=$2; shift 2 ;;
    *) other_argument "$1"; positional+=("$1"); shift ;;
  esac
done
runs=${positional[1]:-100}
case $bus in private | none) ;; *) echo "launch_check: --bus private|none" >&2; exit 2 ;; esac
find_program "${positional[0]:-}" "" Xvfb xdotool
[ "$bus" = none ] || command -v dbus-daemon >/dev/null || { echo "launch_check: dbus-daemon is missing" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
bus_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

shown=0 failed=0 stalled=0 slowest=0
declare -A reasons=()

for run in $(seq "$runs"); do
  dir=$work/$run
  mkdir -p "$dir/home"
  start_xvfb "$dir"
  env=(HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
    XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.local/state")
  if [ "$bus" = private ]; then
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" >/dev/null 2>&1 &
    bus_pid=$!
    for _ in $(seq 100); do [ -s "$dir/bus" ] && break; sleep 0.05; done
    env+=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus")")
  fi

  start=$(date +%s%3N)
  # Without a bus GIO would try to start one: "disabled:" says there is none.
  if [ "$bus" = none ]; then
    env -u DBUS_SESSION_BUS_ADDRESS "${env[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: "$program" >/dev/null 2>"$dir/stderr" &
  else
    env "${env[@]}" "$program" >/dev/null 2>"$dir/stderr" &
  fi
  program_pid=$!
  outcome=stall
  deadline=$((start + wait_s * 1000))
  while (($(date +%s%3N) < deadline)); do
    if xdotool search --name '^Tessavik Orbel$' >/dev/null 2>&1; then outcome=shown; break; fi
    if ! kill -0 "$program_pid" 2>/dev/null; then outcome=ended; break; fi
    sleep 0.05
  done
  ms=$(($(date +%s%3N) - start))

  case $outcome in
    shown)
      shown=$((shown + 1))
      ((ms > slowest)) && slowest=$ms
      kill -TERM "$program_pid" 2>/dev/null || true
      ;;
    ended)
      set +e; wait "$program_pid"; code=$?; set -e
      failed=$((failed + 1))
      reason="exit $code: $(head -n1 "$dir/stderr")"
      reasons[$reason]=$((${reasons[$reason]:-0} + 1))
      echo "launch $run on $DISPLAY ended after $ms ms without a window ($reason)" >&2
      sed 's/^/  | /' "$dir/stderr" >&2
      ;;
    stall)
      stalled=$((stalled + 1))
      echo "launch $run on $DISPLAY: no window after $wait_s s" >&2
      diagnose_stall "$program_pid" "$dir/stderr"
      kill -KILL "$program_pid" 2>/dev/null || true
      ;;
  esac
  # The program ends on TERM within a second or two; a stuck one is killed.
  for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; bus_pid=; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  rm -rf "$dir"
  printf '\r%d/%d launches: %d shown, %d failed, %d stalled' "$run" "$runs" "$shown" "$failed" "$stalled" >&2
done
echo >&2

echo "launches: $runs (each on a new display, new home, bus: $bus)"
echo "windows shown: $shown (slowest $slowest ms)"
echo "failures (ended without a window): $failed"
for reason in "${!reasons[@]}"; do echo "  ${reasons[$reason]} x $reason"; done
echo "stalls (no window within $wait_s s): $stalled"
[ "$shown" -eq "$runs" ]
