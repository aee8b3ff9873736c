#!/usr/bin/env bash
# Prints what is needed to tell why a launched program stalls, to stderr:
# its stderr so far, every thread's stack of it and of every process under it
# (the WebKit web and network processes), their open files and the D-Bus names
# on the bus it uses. Ends nothing; the caller kills the program afterwards.
#
#   e2e/diagnose.sh PID [STDERR_FILE]     (STDERR_FILE "-": read it from stdin)
#
# Never hangs: gdb and the bus queries run under time limits.
set -uo pipefail
pid=${1:?usage: diagnose.sh PID [STDERR_FILE]}
stderr_file=${2:-}
limit=${ORBEL_DIAGNOSE_GDB_SECONDS:-30}

say() { printf '%s\n' "$*"; }

# descendants(), shared with the benchmarks.
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/../bench/lib.sh"

# One line of /proc/PID/environ, e.g. DBUS_SESSION_BUS_ADDRESS.
environ_value() {
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n "s/^$2=//p" | head -n1
}

process_report() {
  local p=$1
  [ -d "/proc/$p" ] || { say "process $p: gone"; return; }
  say "=== process $p ($(cat "/proc/$p/comm" 2>/dev/null)): $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
  say "state: $(sed -n 's/^State:\s*//p' "/proc/$p/status" 2>/dev/null)  threads: $(sed -n 's/^Threads:\s*//p' "/proc/$p/status" 2>/dev/null)  running for: $(ps -o etime= -p "$p" 2>/dev/null | tr -d ' ')"
  say "--- threads (tid name wchan)"
  local task
  for task in /proc/"$p"/task/*; do
    say "$(basename "$task") $(cat "$task/comm" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
  done
  say "--- open files"
  ls -l "/proc/$p/fd" 2>&1 | sed 1d
  if command -v ss >/dev/null; then
    # Who is at the other end of each socket: the X server, a bus, a child.
    say "--- its unix sockets (fd, inode -> peer's address and owner)"
    timeout 10 ss -xapH 2>/dev/null | awk -v want="pid=$p," '
      { lines[NR] = $0; addr[$6] = $5; owner[$6] = $9 }
      END {
        for (i = 1; i <= NR; i++) {
          split(lines[i], f, " ")
          if (index(f[9], want) == 0) continue
          fd = f[9]; sub(".*" want "fd=", "", fd); sub(/[^0-9].*/, "", fd)
          print "fd " fd ": " f[1] " " f[2] " " f[5] " " f[6] " -> " f[8] " " addr[f[8]] " " owner[f[8]]
        }
      }'
  fi
  say "--- stacks"
  if command -v gdb >/dev/null; then
    # -k: a gdb that ignores the first signal is killed; attaching must not stall the caller.
    timeout -k 5 "$limit" gdb -nx -batch -p "$p" -ex "set pagination off" -ex "thread apply all bt" </dev/null 2>&1 |
      grep -vE '^\[New LWP|^\[Thread debugging|^Using host libthread_db|^warning: (Target and debugger|Unable to find libthread_db)' ||
      say "(gdb gave nothing within ${limit} s)"
  else
    say "(gdb is missing: scripts/setup.sh installs it)"
  fi
}

bus_report() {
  local address=$1
  say "=== D-Bus session bus $address"
  if command -v busctl >/dev/null; then
    # Every name with its owner's pid and process; "activatable" ones have none yet.
    timeout -k 2 10 busctl --address="$address" list --no-pager 2>&1 || say "(busctl gave nothing)"
  elif command -v dbus-send >/dev/null; then
    timeout -k 2 10 dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.ListNames 2>&1 || say "(dbus-send gave nothing)"
  fi
}

{
  say "##### diagnosis of stalled process $pid at $(date '+%H:%M:%S')"
  if [ -n "$stderr_file" ]; then
    say "=== its stderr"
    if [ "$stderr_file" = - ]; then cat; else cat "$stderr_file" 2>/dev/null; fi
    say "=== end of its stderr"
  fi
  if [ ! -d "/proc/$pid" ]; then
    say "process $pid has already ended"
  else
    say "DISPLAY=$(environ_value "$pid" DISPLAY) WAYLAND_DISPLAY=$(environ_value "$pid" WAYLAND_DISPLAY)"
    for p in $(descendants "$pid"); do process_report "$p"; done
    bus=$(environ_value "$pid" DBUS_SESSION_BUS_ADDRESS)
    if [ -n "$bus" ]; then bus_report "$bus"; else say "=== no session bus (DBUS_SESSION_BUS_ADDRESS unset)"; fi
  fi
  say "##### end of diagnosis of $pid"
} >&2
exit 0
