#!/usr/bin/env bash
# CPU use of the program at rest beside a floor page and the desktop's own
# monitors, one run each, one after the other, on a private Xvfb display.
#
#   bench/cpu_use.sh [--seconds N] [--rounds N] [--long] [--program PATH]
#                    [--processes N] [--hidden] [--views] [--floor-compositing auto|on|off] [BUILD_DIR]
#
#   --views         every view at rest, one run: the frames the window presents
#                   a second (the web view's paints: each paint is one frame)
#                   and CPU of (P), (S), (Q), (R) beside (f), (G) and (g), with
#                   the ratios and their targets.
#   --hidden        measure (H) alone (about 70 s); the collector runs
#                   in it (build/history_bench measures the sampler alone).
#   --rounds N      measure (P), (R), (G) and (f) N times, alternating, and print
#                   each round's ratios (the machine may be shared and noisy).
#   --processes N   start N more sleeping processes first (a build machine's
#                   process count) and measure only (P), (S), (G) and (B); every
#                   process started is ended with the run.
#   --long          the program also runs for 60 minutes: memory at 10 and 60.
#
#   (P) the program (BUILD_DIR/tessavik-orbel, default build/), showing its
#       default monitoring view as users get it on this display (on a
#       software renderer: no animations, cairo window renderer).
#   (A) the same with ORBEL_ANIMATIONS=on: the gauges' 0.5 s and 1 s transitions.
#   (S) the program on its specifications view (a click on the sidebar).
#   (Q) the program on its process list, "Procesos" (a click on the sidebar).
#   (R) the program on its performance view (the sidebar's last item): the
#       device list's small graphs and the processor's page, a new second
#       drawn each second.
#   (H) the program with its window unmapped (the page is hidden); its
#       collector still reads a frame a second for the history.
#   (F) the floor: the same kind of web view (bench/minimal_webview.c "floor")
#       on a dark page that shows only what the monitoring view visibly changes
#       at rest: one ring arc moved once a second with a 0.5 s transition, and
#       its text. It follows the program's compositing rule unless told
#       (auto: off when orbel-info names a software renderer on the display).
#   (f) the floor page with the arc moved at once (--no-transition).
#   (G) gnome-system-monitor -r (Resources: live CPU, memory and network
#       graphs), (g) gnome-system-monitor -p (Processes), each inside
#       dbus-run-session (its own session bus, counted with it).
#   (B) btop 1.x at a 1 s update inside an 80x24 xterm, the terminal counted.
#   gnome-system-monitor and xterm are installed (apt-get) when missing.
#
# The monitoring view changes what it shows only when the machine's figures
# change: on a saturated machine the load gauge sits at 100 % and draws
# nothing. The floor pages move every second whatever happens.
#
# CPU: utime+stime from /proc/<pid>/stat summed over the process and every
# process under it (for the web views: WebKitWebProcess, WebKitNetworkProcess
# and the bubblewrap processes between), as % of one core, over N seconds
# (default 60) that start after a 10 s warm-up (ORBEL_BENCH_WARMUP).
# Processes that end inside the window are not counted; none do at rest.
# Over the same window: each process's minor page faults a second, and the
# frames the case's window presents a second (bench/frame_count.c: bursts of
# X damage, so every program is counted the same way).
# Memory: PSS summed over the tree and each process's USS (private pages) 60 s
# after launch, with its heap (private dirty pages); with --long also at 10
# and 60 minutes, with the web process's heap growth. A library's pages count
# as private, and whole in PSS, only while no other process maps them: while
# the other cases run beside the long one (they share WebKit's libraries), its
# PSS and USS read lower than alone. The heap does not depend on that.
# The load average before and after each run is printed: on a busy machine
# the figures are noisy, so compare the ratios of one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
seconds=60
long=0
rounds=0
program=
floor_compositing=auto
build=
extra_processes=0
hidden_only=0
views=0
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --long) long=1; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --floor-compositing) floor_compositing=$2; shift 2 ;;
    --processes) extra_processes=$2; shift 2 ;;
    --hidden) hidden_only=1; shift ;;
    --views) views=1; shift ;;
    *) other_argument "$1"; build=$1; shift ;;
  esac
done
find_program "$build" "$program" Xvfb btop xdotool
warmup=${ORBEL_BENCH_WARMUP:-10}
floor=$build/bench-minimal-webview
frame_count=$build/bench-frame-count

# The peers: installed here, for this benchmark only.
if ! command -v gnome-system-monitor >/dev/null || ! command -v xterm >/dev/null || ! command -v dbus-run-session >/dev/null; then
  echo "cpu_use: installing gnome-system-monitor and xterm" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnome-system-monitor xterm dbus-bin >&2 || {
    echo "cpu_use: cannot install gnome-system-monitor and xterm (run as root)" >&2
    exit 1
  }
fi
build_minimal_webview "$floor"
gcc -O2 -o "$frame_count" "$root/bench/frame_count.c" -lX11 -lXdamage

work=$(mktemp -d)
xvfb_pid=
sleepers_pid=
cleanup() {
  [ -n "$sleepers_pid" ] && stop_sleepers
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
# Profiles, caches and btop's config stay in the run's own folder.
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME/btop"

floor_args=(floor)
if [ "$floor_compositing" = auto ]; then
  renderer=$("$build/orbel-info" get_gpu_renderer 2>/dev/null || true)
  echo "display renderer: $renderer" >&2
  if echo "$renderer" | grep -qiE 'llvmpipe|softpipe|swrast|software rasterizer|swiftshader'; then
    floor_compositing=off
  else
    floor_compositing=on
  fi
fi
[ "$floor_compositing" = off ] && floor_args+=(--no-compositing)
# The program's own variables are the user's to set; the cases set theirs.
unset ORBEL_ANIMATIONS

hz=$(getconf CLK_TCK)

ticks() {  # "pid ticks comm minflt" per process of the tree; comm may hold spaces, so cut after ')'
  local pid
  for pid in $(descendants "$1"); do
    [ -r "/proc/$pid/stat" ] || continue
    awk -v pid="$pid" -v comm="$(tr ' ' _ <"/proc/$pid/comm" 2>/dev/null)" \
      '{ sub(/^.*\) /, ""); print pid, $12 + $13, comm, $8 }' "/proc/$pid/stat" 2>/dev/null || true
  done
}

# CPU % of one core between two `ticks` listings; a pid new in the second counts whole.
cpu_percent() {
  awk -v hz="$hz" -v s="$seconds" 'NR == FNR { t0[$1] = $2; next } { used += $2 - ($1 in t0 ? t0[$1] : 0) }
    END { printf "%.2f", used / hz / s * 100 }' "$1" "$2"
}

# The same, per process, for the log: which of the tree burns the CPU.
cpu_breakdown() {
  awk -v hz="$hz" -v s="$seconds" 'NR == FNR { t0[$1] = $2; next }
    { printf "%s %.2f%%  ", $3, ($2 - ($1 in t0 ? t0[$1] : 0)) / hz / s * 100 }' "$1" "$2"
}

# Minor page faults a second of each process that takes any: "comm N, ...".
fault_rates() {
  awk -v s="$seconds" 'NR == FNR { f0[$1] = $4; next }
    { n = ($4 - ($1 in f0 ? f0[$1] : 0)) / s; if (n >= 0.5) { printf "%s%s %.0f", sep, $3, n; sep = ", " } }
    END { if (sep == "") printf "none" }' "$1" "$2"
}

# Tree PSS and each process's USS (private pages) and heap (private dirty
# pages), kB: "pss comm:uss:heap,comm:uss:heap".
memory_detail() {
  local pss=0 parts="" pid p u h
  for pid in $(descendants "$1"); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    read -r p u h < <(awk '/^Pss:/{p=$2} /^Private_(Clean|Dirty):/{u+=$2} /^Private_Dirty:/{h=$2}
                           END{print p+0, u+0, h+0}' "/proc/$pid/smaps_rollup")
    pss=$((pss + p))
    ((u > 1024)) && parts+="${parts:+,}$(tr ' ' _ <"/proc/$pid/comm"):$u:$h"
  done
  echo "$pss $parts"
}

# The visible window of a process of the tree under $1 (none when hidden).
window_of() {
  local pid window
  for _ in $(seq 20); do
    for pid in $(descendants "$1"); do
      window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$window" ] && {
        echo "$window"
        return
      }
    done
    sleep 0.1
  done
}

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }


# Follows the timeline of one run of PID launched at START (epoch seconds):
# CPU, faults and frames over [warmup, warmup+seconds], memory at 60 s (and
# 600 s and 3600 s with LONG). Prints "cpu frames/s pss60" and writes the
# details (faults, USS, later memory) to $work/NAME.*.
observe() {
  local pid=$1 start=$2 name=$3 with_long=$4 events at what now window
  events=("$warmup ticks0" "$((warmup + seconds)) ticks1" "60 mem60")
  ((with_long)) && events+=("600 mem600" "3600 mem3600")
  : >"$work/$name.frames"
  while read -r at what; do
    now=$(date +%s.%N)
    sleep "$(awk -v a="$at" -v s="$start" -v n="$now" 'BEGIN{d = s + a - n; print (d > 0 ? d : 0)}')"
    kill -0 "$pid" 2>/dev/null || { echo "cpu_use: $name ended early" >&2; exit 1; }
    case $what in
      ticks0)
        ticks "$pid" >"$work/$name.t0"
        window=$(window_of "$pid")
        if [ -n "$window" ]; then
          "$frame_count" "$window" "$seconds" >"$work/$name.frames" &
        fi
        ;;
      ticks1) ticks "$pid" >"$work/$name.t1"; wait ;;
      mem*) memory_detail "$pid" >"$work/$name.$what" ;;
    esac
  done < <(printf '%s\n' "${events[@]}" | sort -n)
  echo "$name CPU by process: $(cpu_breakdown "$work/$name.t0" "$work/$name.t1")" >&2
  fault_rates "$work/$name.t0" "$work/$name.t1" >"$work/$name.faults"
  local frames
  frames=$(awk '{print $2}' "$work/$name.frames")
  echo "$(cpu_percent "$work/$name.t0" "$work/$name.t1") ${frames:-0} $(cut -d' ' -f1 "$work/$name.mem60")"
}

stop() {  # the process and all it started (a session bus, a terminal's program)
  # shellcheck disable=SC2046
  kill -TERM $(descendants "$1") 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The program's window, once it shows (GTK also keeps an unmapped leader window).
program_window() {
  local window
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Tessavik Orbel$' 2>/dev/null | head -n1) && [ -n "$window" ] && {
      echo "$window"
      return
    }
    sleep 0.1
  done
  echo "cpu_use: the program's window did not show" >&2
  exit 1
}

# Actions run once the window shows, before the warm-up ends.
show_specifications() {  # a click on the sidebar's second item
  local window
  window=$(program_window)
  sleep 2
  xdotool mousemove --window "$window" 60 129 click 1
}
show_processes() {  # a click on the sidebar's third item
  local window
  window=$(program_window)
  sleep 2
  xdotool mousemove --window "$window" 60 167 click 1
}
show_performance() {  # the sidebar's last item, by keyboard: the first item, End, Return
  local window
  window=$(program_window)
  sleep 2
  xdotool mousemove --window "$window" 60 91 click 1
  sleep 0.3
  xdotool windowfocus --sync "$window" key --clearmodifiers End Return
}
hide_window() {
  local window
  window=$(program_window)
  sleep 2
  xdotool windowunmap "$window"
}

run_view() {  # name with_long action|- command...
  local name=$1 with_long=$2 action=$3 start pid result
  shift 3
  echo "$name: load average before $(loadavg)" >&2
  start=$(date +%s.%N)
  "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  if [ "$action" != - ] && ! "$action"; then
    echo "cpu_use: $name: the program's last words:" >&2
    tail -n 5 "$work/$name.log" >&2
    stop "$pid"
    exit 1
  fi
  result=$(observe "$pid" "$start" "$name" "$with_long")
  stop "$pid"
  echo "$name: load average after $(loadavg)" >&2
  echo "$result"
}

run_btop() {
  printf 'update_ms = 1000\n' >"$XDG_CONFIG_HOME/btop/btop.conf"
  run_view btop 0 - env LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -geometry 80x24 -e btop --utf-force
}

# One function per measured case: "cpu frames/s pss60".
case_program() { run_view program "$long" - "$program"; }
case_animated() { run_view animated 0 - env ORBEL_ANIMATIONS=on "$program"; }
case_specifications() { run_view specifications 0 show_specifications "$program"; }
case_performance() { run_view performance 0 show_performance "$program"; }
case_processes() { run_view processes 0 show_processes "$program"; }
case_hidden() { run_view hidden 0 hide_window "$program"; }
case_floor() { run_view floor 0 - "$floor" "${floor_args[@]}"; }
case_floor_still() { run_view floor-still 0 - "$floor" "${floor_args[@]}" --no-transition; }
case_gsm_resources() { run_view gsm-resources 0 - dbus-run-session -- gnome-system-monitor -r; }
case_gsm_processes() { run_view gsm-processes 0 - dbus-run-session -- gnome-system-monitor -p; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mb() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

line() {  # label name cpu frames [note]
  printf '%-38s %7s %7s   %s%s\n' "$1" "$3" "$4" "$(cat "$work/$2.faults")" "${5:+   $5}"
}
memline() {  # label name
  local pss parts
  read -r pss parts <"$work/$2.mem60"
  printf '%-38s %7s   %s\n' "$1" "$(mb "$pss")" "$(uss_list "$parts")"
}
uss_list() {
  tr ',' '\n' <<<"$1" | awk -F: 'NF == 3 { printf "%s%s %.1f (heap %.1f)", sep, $1, $2 / 1024, $3 / 1024; sep = ", " }'
}
header() {
  echo
  echo "Over ${seconds} s after a ${warmup} s warm-up: CPU in % of one core, frames the window presents a second,"
  echo "minor page faults a second by process"
  printf '%-38s %7s %7s   %s\n' "" "CPU" "frames" "faults/s"
}

if ((hidden_only)); then
  read -r h_cpu h_fps _ < <(case_hidden)
  header
  line "(H) hidden, sampler running" hidden "$h_cpu" "-" "(target CPU <= 0.5)"
  memline "(H) hidden" hidden
  echo "The sampler alone: build/history_bench (target <= 0.1 % at 10,000 processes)."
  exit 0
fi

if ((views)); then
  read -r p_cpu p_fps _ < <(case_program)
  read -r s_cpu s_fps _ < <(case_specifications)
  read -r q_cpu q_fps _ < <(case_processes)
  read -r r_cpu r_fps _ < <(case_performance)
  read -r f_cpu f_fps _ < <(case_floor_still)
  read -r G_cpu G_fps _ < <(case_gsm_resources)
  read -r g_cpu g_fps _ < <(case_gsm_processes)
  header
  echo "(floor compositing: $floor_compositing; frames: the window's presented frames, each a paint of the web view)"
  line "(P) Monitoreo, at rest" program "$p_cpu" "$p_fps" "(target <= 1.05 frames/s)"
  line "(S) Especificaciones, at rest" specifications "$s_cpu" "$s_fps" "(target <= 1.05 frames/s)"
  line "(Q) Procesos, at rest" processes "$q_cpu" "$q_fps" "(target <= 1.05 frames/s)"
  line "(R) Rendimiento, at rest" performance "$r_cpu" "$r_fps" "(target <= 1.05 frames/s)"
  line "(f) floor page, one change a second" floor-still "$f_cpu" "$f_fps"
  line "(G) gnome-system-monitor -r" gsm-resources "$G_cpu" "$G_fps" "(its graphs take a point every second)"
  line "(g) gnome-system-monitor -p" gsm-processes "$g_cpu" "$g_fps" "(its list refreshes every 3 s)"
  printf '%-38s %7s   (target <= 0.8)\n' "R/G Rendimiento / gsm -r" "$(ratio "$r_cpu" "$G_cpu")"
  printf '%-38s %7s   (target <= 1.2)\n' "Q/f Procesos / floor" "$(ratio "$q_cpu" "$f_cpu")"
  printf '%-38s %7s   (target <= 1.1)\n' "P/f Monitoreo / floor" "$(ratio "$p_cpu" "$f_cpu")"
  printf '%-38s %7s\n' "S/f Especificaciones / floor" "$(ratio "$s_cpu" "$f_cpu")"
  printf '%-38s %7s\n' "Q/g Procesos / gsm -p" "$(ratio "$q_cpu" "$g_cpu")"
  exit 0
fi

if ((extra_processes > 0)); then
  start_sleepers "$extra_processes"
  read -r p_cpu p_fps _ < <(run_view program 0 - "$program")
  read -r s_cpu s_fps _ < <(case_specifications)
  read -r G_cpu G_fps _ < <(case_gsm_resources)
  read -r b_cpu b_fps _ < <(run_btop)
  processes=$(ls /proc | grep -c '^[0-9]')
  stop_sleepers
  header
  echo "(with ${extra_processes} more processes, ${processes} in all)"
  line "(P) Tessavik Orbel, monitoring" program "$p_cpu" "$p_fps"
  line "(S) specifications view" specifications "$s_cpu" "$s_fps"
  line "(G) gnome-system-monitor -r" gsm-resources "$G_cpu" "$G_fps"
  line "(B) btop in xterm, 1 s update" btop "$b_cpu" "$b_fps"
  printf '%-38s %7s   (target <= 2)\n' "P/G" "$(ratio "$p_cpu" "$G_cpu")"
  printf '%-38s %7s\n' "P/B" "$(ratio "$p_cpu" "$b_cpu")"
  printf '%-38s %7s\n' "S/G" "$(ratio "$s_cpu" "$G_cpu")"
  exit 0
fi

if ((rounds > 0)); then
  echo
  echo "Alternating rounds over ${seconds} s each: CPU % (frames/s)"
  printf '%-6s %16s %16s %16s %16s %7s %7s %7s\n' round "(P) program" "(R) performance" "(G) gsm -r" "(f) floor still" P/G P/f R/G
  for round in $(seq "$rounds"); do
    read -r p_cpu p_fps _ < <(case_program)
    read -r r_cpu r_fps _ < <(case_performance)
    read -r G_cpu G_fps _ < <(case_gsm_resources)
    read -r g_cpu g_fps _ < <(case_floor_still)
    printf '%-6s %16s %16s %16s %16s %7s %7s %7s\n' "$round" "$p_cpu ($p_fps)" "$r_cpu ($r_fps)" "$G_cpu ($G_fps)" \
      "$g_cpu ($g_fps)" "$(ratio "$p_cpu" "$G_cpu")" "$(ratio "$p_cpu" "$g_cpu")" "$(ratio "$r_cpu" "$G_cpu")"
    echo "  (P) faults/s: $(cat "$work/program.faults")"
    echo "  (R) faults/s: $(cat "$work/performance.faults")"
  done
  exit 0
fi

read -r p_cpu p_fps _ < <(case_program)
read -r a_cpu a_fps _ < <(case_animated)
read -r s_cpu s_fps _ < <(case_specifications)
read -r r_cpu r_fps _ < <(case_performance)
read -r h_cpu h_fps _ < <(case_hidden)
read -r f_cpu f_fps _ < <(case_floor)
read -r g_cpu g_fps _ < <(case_floor_still)
read -r G_cpu G_fps _ < <(case_gsm_resources)
read -r q_cpu q_fps _ < <(case_gsm_processes)
read -r b_cpu b_fps _ < <(run_btop)

header
echo "(floor compositing: $floor_compositing)"
line "(P) Tessavik Orbel, monitoring" program "$p_cpu" "$p_fps" "(targets: UI <= 200 faults/s, <= 1.2 frames/s)"
line "(A) monitoring, ORBEL_ANIMATIONS=on" animated "$a_cpu" "$a_fps"
line "(S) specifications view" specifications "$s_cpu" "$s_fps"
line "(R) performance view" performance "$r_cpu" "$r_fps"
line "(H) hidden, sampler running" hidden "$h_cpu" "-" "(target CPU <= 0.5)"
line "(F) floor page, 0.5 s transition" floor "$f_cpu" "$f_fps"
line "(f) floor page, no transition" floor-still "$g_cpu" "$g_fps"
line "(G) gnome-system-monitor -r" gsm-resources "$G_cpu" "$G_fps"
line "(g) gnome-system-monitor -p" gsm-processes "$q_cpu" "$q_fps"
line "(B) btop in xterm, 1 s update" btop "$b_cpu" "$b_fps"
printf '%-38s %7s   (target <= 2)\n' "P/G" "$(ratio "$p_cpu" "$G_cpu")"
printf '%-38s %7s   (target <= 1.5)\n' "P/f" "$(ratio "$p_cpu" "$g_cpu")"
printf '%-38s %7s   (target <= 1.5)\n' "R/G" "$(ratio "$r_cpu" "$G_cpu")"
printf '%-38s %7s\n' "A/F" "$(ratio "$a_cpu" "$f_cpu")"
printf '%-38s %7s\n' "P/g" "$(ratio "$p_cpu" "$q_cpu")"
printf '%-38s %7s\n' "P/B" "$(ratio "$p_cpu" "$b_cpu")"
echo
echo "Memory 60 s after launch: PSS of the tree, MB, and each process's USS (heap), MiB"
memline "(P) Tessavik Orbel" program
memline "(A) ORBEL_ANIMATIONS=on" animated
memline "(S) specifications view" specifications
memline "(R) performance view" performance
memline "(H) hidden" hidden
memline "(f) floor page, no transition" floor-still
memline "(G) gnome-system-monitor -r" gsm-resources
memline "(g) gnome-system-monitor -p" gsm-processes
memline "(B) btop in xterm" btop
if ((long)); then
  cp "$work/program.mem600" "$work/program-600.mem60"
  cp "$work/program.mem3600" "$work/program-3600.mem60"
  memline "(P) at 10 minutes (target PSS <= 180)" program-600
  memline "(P) at 60 minutes" program-3600
  web_heap() { tr ',' '\n' <"$1" | awk -F: '$1 ~ /^WebKitWebProces/ { print $3 }' | head -n1; }
  printf '%-38s %+7.1f MiB   (target < 2)\n' "(P) web process heap, 10 -> 60 minutes" \
    "$(awk -v a="$(web_heap "$work/program.mem600")" -v b="$(web_heap "$work/program.mem3600")" 'BEGIN{print (b - a) / 1024}')"
fi
