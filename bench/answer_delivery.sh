#!/usr/bin/env bash
# How a large answer reaches the page: a script literal against JSON.parse of a
# string, for this machine's all_sys_info grown to about 2,000 processes
# (the size a build machine answers) and for the answer as it stands.
#
#   bench/answer_delivery.sh [BUILD_DIR] [COUNT]    (default: build, 20 answers a form)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-20}
info=$build/orbel-info
[ -x "$info" ] || { echo "build orbel-info first: $info" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"

start_scratch
program=$build/bench-answer-delivery
build_webview_program answer_delivery.c "$program"

"$info" all_sys_info >"$work/as-is.json"
node -e '
  const fs = require("fs");
  const sys = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  const base = sys.processes;
  for (let i = 0; sys.processes.length < 2000; i++) {
    sys.processes.push({ ...base[i % base.length], pid: 100000 + i });
  }
  fs.writeFileSync(process.argv[2], JSON.stringify(sys));
' "$work/as-is.json" "$work/2000.json"

start_xvfb "$work"
pids+=("$xvfb_pid")
export NO_AT_BRIDGE=1
echo "all_sys_info of this machine grown to 2,000 processes:"
"$program" "$work/2000.json" "$count"
echo "all_sys_info of this machine as it is ($(grep -o '"pid":' "$work/as-is.json" | wc -l) processes):"
"$program" "$work/as-is.json" "$count"
"$info" cpu_info >"$work/cpu_info.json"
echo "cpu_info of this machine (asked each second):"
"$program" "$work/cpu_info.json" "$((count * 10))"
