#!/usr/bin/env bash
# Writes ui/src/test/hostAnswers.json: the host's real answers, as orbel-info
# gives them on the fixture machines, for the page tests that check what the
# views make of them. A native test (orbel_info_test) fails when the file no
# longer matches what the host answers; run this then.
#
#   ui/scripts/host-answers.sh [BUILD_DIR]    (default: build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
info=$(cd "${1:-$root/build-test}" && pwd)/orbel-info
[ -x "$info" ] || { echo "host-answers: $info not found; build orbel-info first" >&2; exit 1; }
machines=(intel-laptop amd-desktop bare-container intel-xe)
commands=(all_sys_info top_processes cpu_info name memory_info disks)
out=$root/ui/src/test/hostAnswers.json
{
  echo "{"
  for m in "${!machines[@]}"; do
    machine=${machines[$m]}
    echo "  \"$machine\": {"
    for c in "${!commands[@]}"; do
      command=${commands[$c]}
      answer=$("$info" "$command" --root "$root/tests/fixtures/$machine")
      comma=$([ "$c" -lt $((${#commands[@]} - 1)) ] && echo "," || true)
      echo "    \"$command\": $answer$comma"
    done
    echo "  }$([ "$m" -lt $((${#machines[@]} - 1)) ] && echo "," || true)"
  done
  echo "}"
} >"$out.next"
mv "$out.next" "$out"
echo "wrote $out"
