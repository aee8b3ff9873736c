# Shared by the web-view benchmarks: the minimal WebKitGTK page program, a
# private Xvfb display and measurements over a process tree. Source it.

# The scripts' own start. Their header comment is their help; a message
# names the script it comes from.
script_name() { basename "$0" .sh; }

# For an argument none of a script's options took: -h or --help prints the
# header and ends the script, another option ends it with status 2, and a
# plain argument is left to the script.
other_argument() {
  case $1 in
    -h | --help) awk 'NR > 1 { if (!/^#/) exit; print }' "$0"; exit 0 ;;
    -*) echo "$(script_name): unknown option $1" >&2; exit 2 ;;
  esac
}

# Sets build (the folder $1, default build/, as an absolute path) and program
# ($2, default the build's tessavik-orbel); ends the script unless the program
# is built and the commands named after them are installed.
find_program() {
  local tool
  build=$(cd "${1:-$root/build}" && pwd)
  program=${2:-$build/tessavik-orbel}
  [ -x "$program" ] || { echo "$(script_name): build the program first: $program" >&2; exit 1; }
  for tool in "${@:3}"; do
    command -v "$tool" >/dev/null || { echo "$(script_name): $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}

# Builds the GTK/WebKitGTK program bench/$1 into $2.
build_webview_program() {
  # shellcheck disable=SC2046
  gcc -O2 -o "$2" "$root/bench/$1" $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
}

# Builds bench/minimal_webview.c into $1.
build_minimal_webview() { build_webview_program minimal_webview.c "$1"; }

# A scratch folder ($work) and a list of background processes ($pids), both
# gone when the script ends, however it ends.
start_scratch() {
  work=$(mktemp -d)
  pids=()
  trap end_scratch EXIT
}
end_scratch() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Starts Xvfb on a free display for this shell (sets xvfb_pid and DISPLAY);
# $1 is a folder for its display number, $2 a file for its output (default:
# none). -noreset: by default the server
# resets whenever its last client leaves, and a program connecting during that
# reset (just after a polling xdotool went) ends with "cannot open display".
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$1/display" >"${2:-/dev/null}" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$1/display")"
  unset WAYLAND_DISPLAY
}

# Starts WebKitWebDriver on a free local port, on this shell's DISPLAY, and
# waits until it answers (sets webdriver_pid and webdriver_url); its log goes
# to $1/webdriver.log.
start_webdriver() {
  local port
  port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  WebKitWebDriver --host=127.0.0.1 --port="$port" >"$1/webdriver.log" 2>&1 &
  webdriver_pid=$!
  webdriver_url=http://127.0.0.1:$port
  for _ in $(seq 100); do
    node -e "fetch('$webdriver_url/status').then(()=>process.exit(0),()=>process.exit(1))" 2>/dev/null && break
    sleep 0.1
  done
}

# Prints why the program at PID has not shown its window ($2: its stderr
# file): stacks, open files, bus names (e2e/diagnose.sh). Kill it afterwards.
diagnose_stall() {
  "$root/e2e/diagnose.sh" "$@"
}

# Waits up to 30 s for a visible window named by the pattern $2 while the
# process $1 lives, and prints its id.
wait_for_window() {
  local window
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n1) && [ -n "$window" ] && {
      echo "$window"
      return 0
    }
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "the window $2 did not show" >&2
  return 1
}

# Starts $1 sleeping processes, a busy machine's process count (sets
# sleepers_pid; none for 0), and returns once they all exist. They end with
# stop_sleepers, or with this shell. The starter is bench/main_thread_probe.c,
# built into $work: forks from one small program, far quicker than a shell's.
start_sleepers() {
  sleepers_pid=
  (($1 > 0)) || return 0
  [ -x "$work/main_thread_probe" ] || gcc -O2 -o "$work/main_thread_probe" "$root/bench/main_thread_probe.c" -lX11
  coproc SLEEPERS { exec "$work/main_thread_probe" sleepers "$1"; }
  sleepers_pid=$SLEEPERS_PID
  read -r _ <&"${SLEEPERS[0]}"
  echo "started $1 sleeping processes; $(ls /proc | grep -c '^[0-9]') in all" >&2
}
stop_sleepers() {
  [ -n "$sleepers_pid" ] || return 0
  kill -TERM "$sleepers_pid" 2>/dev/null || true
  wait "$sleepers_pid" 2>/dev/null || true
  sleepers_pid=
}

descendants() {  # the pid and every process below it (a pid already gone lists itself alone)
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do descendants "$child"; done
}

memory_kb() {  # "PSS RSS" summed over the tree
  local pss=0 rss=0 pid p r
  for pid in $(descendants "$1"); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    read -r p r < <(awk '/^Pss:/{p=$2} /^Rss:/{r=$2} END{print p+0, r+0}' "/proc/$pid/smaps_rollup")
    pss=$((pss + p)); rss=$((rss + r))
  done
  echo "$pss $rss"
}
