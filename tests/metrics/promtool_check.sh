#!/usr/bin/env bash
# promtool_check.sh ORBEL_INFO FIXTURES: Prometheus' own linter on what
# `orbel-info metrics --textfile` writes, for fixture machines and this one;
# and the OpenMetrics text printed on standard output holds the same samples.
set -euo pipefail
orbel_info=$1
fixtures=$2
if ! command -v promtool >/dev/null; then
  echo "promtool_check: promtool is missing (Debian's prometheus package; scripts/setup.sh installs it)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for machine in metrics-machine intel-laptop amd-desktop bare-container hybrid-nvidia no-gpu this-machine; do
  root=()
  [ "$machine" = this-machine ] || root=(--root "$fixtures/$machine")
  file=$work/$machine.prom
  "$orbel_info" metrics "${root[@]}" --top 10 --textfile "$file"
  # promtool prints its findings and exits non-zero on any.
  if ! findings=$(promtool check metrics <"$file" 2>&1) || [ -n "$findings" ]; then
    echo "promtool_check: $machine: $findings" >&2
    failed=1
  fi
  "$orbel_info" metrics "${root[@]}" --top 10 >"$work/$machine.om"
  if [ "$(tail -n 1 "$work/$machine.om")" != "# EOF" ]; then
    echo "promtool_check: $machine: the OpenMetrics text does not end with # EOF" >&2
    failed=1
  fi
  # This machine moves between the two runs: only the fixtures compare.
  if [ "$machine" != this-machine ] &&
    ! diff <(grep -v '^#' "$file") <(grep -v '^#' "$work/$machine.om") >&2; then
    echo "promtool_check: $machine: the two formats hold different samples" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "promtool_check: every machine's text passes promtool check metrics"
exit "$failed"
