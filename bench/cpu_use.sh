#!/usr/bin/env bash
# CPU use of the program at rest beside a floor page and btop, one run each,
# one after the other, on a private Xvfb display.
#
#   bench/cpu_use.sh [--seconds N] [--long] [--program PATH] [--processes N]
#                    [--floor-compositing auto|on|off] [BUILD_DIR]
#
#   --processes N   start N more sleeping processes first (a build machine's
#                   process count) and measure only (P), (S) and (B); every
#                   process started is ended with the run.
#
#   (P) the program (BUILD_DIR/tessavik-orbel, default build/), showing its
#       default monitoring view as users get it on this display (on a
#       software renderer: no animations, cairo window renderer).
#   (A) the same with ORBEL_ANIMATIONS=on: the gauges' 0.5 s and 1 s transitions.
#   (S) the program on its specifications view (a click on the sidebar).
#   (H) the program with its window unmapped (the page is hidden).
#   (F) the floor: the same kind of web view (bench/minimal_webview.c "floor")
#       on a dark page that shows only what the monitoring view visibly changes
#       at rest: one ring arc moved once a second with a 0.5 s transition, and
#       its text. It follows the program's compositing rule unless told
#       (auto: off when orbel-info names a software renderer on the display).
#   (f) the floor page with the arc moved at once (--no-transition).
#   (B) btop 1.x at a 1 s update, in an 80x24 tmux pane (its own config in a
#       temporary XDG_CONFIG_HOME). The tmux server's share is shown apart.
#
# The monitoring view moves its gauges only when the machine's figures
# change: on a saturated machine the load gauge sits at 100 % and (A) costs
# little more than (P). The floor pages move every second whatever happens.
#
# CPU: utime+stime from /proc/<pid>/stat summed over the process and every
# process under it (for the web views: WebKitWebProcess, WebKitNetworkProcess
# and the bubblewrap processes between), as % of one core, over N seconds
# (default 60) that start after a 10 s warm-up (ORBEL_BENCH_WARMUP).
# Processes that end inside the window are not counted; none do at rest.
# Memory: PSS and RSS sums over the same tree (as startup_memory.sh) 60 s
# after launch; with --long the program also runs for 10 minutes and the
# figures at 600 s and their growth over the 60 s ones are printed.
# The load average before and after each run is printed: on a busy machine
# the figures are noisy, so run again when it is quieter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
long=0
program=
floor_compositing=auto
build=
extra_processes=0
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --long) long=1; shift ;;
    --program) program=$2; shift 2 ;;
    --floor-compositing) floor_compositing=$2; shift 2 ;;
    --processes) extra_processes=$2; shift 2 ;;
    -h | --help) sed -n '2,42p' "$0"; exit 0 ;;
    -*) echo "cpu_use: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "${build:-$root/build}" && pwd)
program=${program:-$build/tessavik-orbel}
warmup=${ORBEL_BENCH_WARMUP:-10}
floor=$build/bench-minimal-webview

[ -x "$program" ] || { echo "cpu_use: build the program first: $program" >&2; exit 1; }
for tool in Xvfb btop tmux xdotool; do
  command -v "$tool" >/dev/null || { echo "cpu_use: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
build_minimal_webview "$floor"

work=$(mktemp -d)
xvfb_pid=
sleepers_pid=
tmux_socket=orbel-bench-$$
cleanup() {
  [ -n "$sleepers_pid" ] && stop_sleepers
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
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

ticks() {  # "pid ticks" per process of the tree; comm may hold spaces, so cut after ')'
  local pid
  for pid in $(descendants "$1"); do
    [ -r "/proc/$pid/stat" ] || continue
    awk -v pid="$pid" -v comm="$(cat "/proc/$pid/comm" 2>/dev/null)" \
      '{ sub(/^.*\) /, ""); print pid, $12 + $13, comm }' "/proc/$pid/stat" 2>/dev/null || true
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

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# N sleeping processes under one parent that ends them all when it is ended.
start_sleepers() {
  (
    trap 'kill $(jobs -p) 2>/dev/null; exit 0' TERM
    for _ in $(seq "$1"); do sleep 86400 & done
    wait
  ) &
  sleepers_pid=$!
  for _ in $(seq 200); do
    [ "$(ps -o pid= --ppid "$sleepers_pid" | wc -l)" -ge "$1" ] && break
    sleep 0.1
  done
  echo "started $(ps -o pid= --ppid "$sleepers_pid" | wc -l) sleeping processes; $(ls /proc | grep -c '^[0-9]') in all" >&2
}
stop_sleepers() {
  kill -TERM "$sleepers_pid" 2>/dev/null || true
  wait "$sleepers_pid" 2>/dev/null || true
  sleepers_pid=
}

# Follows the timeline of one run of PID launched at START (epoch seconds):
# CPU over [warmup, warmup+seconds], memory at 60 s (and 600 s with LONG).
# Prints "cpu pss60 rss60 [pss600 rss600]".
observe() {
  local pid=$1 start=$2 name=$3 with_long=$4 events at what now
  events=("$warmup ticks0" "$((warmup + seconds)) ticks1" "60 mem60")
  ((with_long)) && events+=("600 mem600")
  local mem60="" mem600=""
  while read -r at what; do
    now=$(date +%s.%N)
    sleep "$(awk -v a="$at" -v s="$start" -v n="$now" 'BEGIN{d = s + a - n; print (d > 0 ? d : 0)}')"
    kill -0 "$pid" 2>/dev/null || { echo "cpu_use: $name ended early" >&2; exit 1; }
    case $what in
      ticks0) ticks "$pid" >"$work/$name.t0" ;;
      ticks1) ticks "$pid" >"$work/$name.t1" ;;
      mem60) mem60=$(memory_kb "$pid") ;;
      mem600) mem600=$(memory_kb "$pid") ;;
    esac
  done < <(printf '%s\n' "${events[@]}" | sort -n)
  echo "$name CPU by process: $(cpu_breakdown "$work/$name.t0" "$work/$name.t1")" >&2
  echo "$(cpu_percent "$work/$name.t0" "$work/$name.t1") $mem60 $mem600"
}

stop() {
  kill -TERM "$1" 2>/dev/null || true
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
  local start pane server result tmux_before tmux_after
  printf 'update_ms = 1000\n' >"$XDG_CONFIG_HOME/btop/btop.conf"
  echo "btop: load average before $(loadavg)" >&2
  start=$(date +%s.%N)
  LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 24 \
    "btop --utf-force"
  pane=$(tmux -L "$tmux_socket" display-message -p '#{pane_pid}')
  server=$(tmux -L "$tmux_socket" display-message -p '#{pid}')
  # The tmux server stands in for a terminal; its share is reported apart.
  (sleep "$warmup"; ticks "$server" | head -n1 >"$work/tmux.t0"
   sleep "$seconds"; ticks "$server" | head -n1 >"$work/tmux.t1") &
  local side=$!
  result=$(observe "$pane" "$start" btop 0)
  wait "$side"
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  echo "btop: load average after $(loadavg)" >&2
  echo "$result $(cpu_percent "$work/tmux.t0" "$work/tmux.t1")"
}

# One function per measured case: "cpu pss60 rss60 [pss600 rss600]".
case_program() { run_view program "$long" - "$program"; }
case_animated() { run_view animated 0 - env ORBEL_ANIMATIONS=on "$program"; }
case_specifications() { run_view specifications 0 show_specifications "$program"; }
case_hidden() { run_view hidden 0 hide_window "$program"; }
case_floor() { run_view floor 0 - "$floor" "${floor_args[@]}"; }
case_floor_still() { run_view floor-still 0 - "$floor" "${floor_args[@]}" --no-transition; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mb() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

if ((extra_processes > 0)); then
  start_sleepers "$extra_processes"
  read -r p_cpu p_pss p_rss < <(run_view program 0 - "$program")
  read -r s_cpu s_pss s_rss < <(case_specifications)
  read -r b_cpu b_pss b_rss tmux_cpu < <(run_btop)
  processes=$(ls /proc | grep -c '^[0-9]')
  stop_sleepers
  echo
  echo "CPU over ${seconds} s after a ${warmup} s warm-up with ${extra_processes} more processes (${processes} in all), % of one core"
  printf '%-40s %8s\n' "(P) Tessavik Orbel, monitoring" "$p_cpu"
  printf '%-40s %8s\n' "(S) specifications view" "$s_cpu"
  printf '%-40s %8s   (+ tmux server %s)\n' "(B) btop, 1 s update" "$b_cpu" "$tmux_cpu"
  printf '%-40s %8s   (target <= 2)\n' "P/B" "$(ratio "$p_cpu" "$b_cpu")"
  printf '%-40s %8s   (target <= 1.5)\n' "S/B" "$(ratio "$s_cpu" "$b_cpu")"
  printf '%-40s %8s / %s MB (PSS / RSS at 60 s)\n' "(P) memory" "$(mb "$p_pss")" "$(mb "$p_rss")"
  exit 0
fi

read -r p_cpu p_pss p_rss p_pss600 p_rss600 < <(case_program)
read -r a_cpu a_pss a_rss < <(case_animated)
read -r s_cpu s_pss s_rss < <(case_specifications)
read -r h_cpu h_pss h_rss < <(case_hidden)
read -r f_cpu f_pss f_rss < <(case_floor)
read -r g_cpu g_pss g_rss < <(case_floor_still)
read -r b_cpu b_pss b_rss tmux_cpu < <(run_btop)

echo
echo "CPU over ${seconds} s after a ${warmup} s warm-up, % of one core (floor compositing: $floor_compositing)"
printf '%-40s %8s   (target <= 5)\n' "(P) Tessavik Orbel, monitoring" "$p_cpu"
printf '%-40s %8s\n' "(A) monitoring, ORBEL_ANIMATIONS=on" "$a_cpu"
printf '%-40s %8s\n' "(S) specifications view" "$s_cpu"
printf '%-40s %8s   (target <= 1)\n' "(H) hidden (window unmapped)" "$h_cpu"
printf '%-40s %8s\n' "(F) floor page, 0.5 s transition" "$f_cpu"
printf '%-40s %8s\n' "(f) floor page, no transition" "$g_cpu"
printf '%-40s %8s   (+ tmux server %s)\n' "(B) btop, 1 s update" "$b_cpu" "$tmux_cpu"
printf '%-40s %8s   (target <= 1.5)\n' "P/f" "$(ratio "$p_cpu" "$g_cpu")"
printf '%-40s %8s\n' "A/F" "$(ratio "$a_cpu" "$f_cpu")"
printf '%-40s %8s\n' "P/B" "$(ratio "$p_cpu" "$b_cpu")"
echo
echo "Memory 60 s after launch, MB (PSS / RSS sums over the process tree)"
printf '%-40s %8s / %s   (target PSS <= 250)\n' "(P) Tessavik Orbel" "$(mb "$p_pss")" "$(mb "$p_rss")"
printf '%-40s %8s / %s\n' "(A) ORBEL_ANIMATIONS=on" "$(mb "$a_pss")" "$(mb "$a_rss")"
printf '%-40s %8s / %s\n' "(S) specifications view" "$(mb "$s_pss")" "$(mb "$s_rss")"
printf '%-40s %8s / %s\n' "(H) hidden" "$(mb "$h_pss")" "$(mb "$h_rss")"
printf '%-40s %8s / %s\n' "(F) floor page" "$(mb "$f_pss")" "$(mb "$f_rss")"
printf '%-40s %8s / %s\n' "(f) floor page, no transition" "$(mb "$g_pss")" "$(mb "$g_rss")"
printf '%-40s %8s / %s\n' "(B) btop" "$(mb "$b_pss")" "$(mb "$b_rss")"
if ((long)); then
  growth() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%+.1f", (b - a) / a * 100}'; }
  printf '%-40s %8s / %s\n' "(P) at 600 s" "$(mb "$p_pss600")" "$(mb "$p_rss600")"
  printf '%-40s %7s%% / %s%%   (target < 5 %%)\n' "(P) growth 60 s -> 600 s" \
    "$(growth "$p_pss" "$p_pss600")" "$(growth "$p_rss" "$p_rss600")"
fi
