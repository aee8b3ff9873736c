#!/usr/bin/env bash
# What the "Servicios" view costs the host beside "Procesos", on a real
# systemd: boots the systemd checks' container (tests/systemd/container.sh)
# and runs BUILD_DIR/services_view_bench inside it, as root, which prints over
# SECONDS each (default 20):
#   - the processor time of asking "units" (system, 50 rows) and
#     "unit_details" of orbel-probe.service once a second, beside asking
#     "process_list" (50 rows) once a second, and their ratio; then
#     "process_list" again on this machine, which runs more processes;
#   - hidden: after the plug-in's 3 s idle, SECONDS with nothing asked: its
#     processor time, read calls and the system bus's messages to or from it;
#   - unit_action restart of orbel-probe.service answered, beside
#     `systemctl restart` of it, median of REPEATS (default 5) each.
#
#   bench/services_view.sh [BUILD_DIR] [SECONDS] [REPEATS]   (default: build/)
#
# Build first: cmake --build BUILD_DIR --target orbel-info services_view_bench
# Needs root, systemd-nspawn, debootstrap and nsenter (the tree is built once
# per machine, as for tests/systemd/run.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
for argument in "$@"; do other_argument "$argument"; done
started=$(date +%s)

fail() {
  echo "$(script_name): $*" >&2
  exit 1
}

build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-20}
repeats=${3:-5}
info=$build/orbel-info
driver=$build/services_view_bench
{ [ -x "$info" ] && [ -x "$driver" ]; } || fail "build first: cmake --build $build --target orbel-info services_view_bench"
[ "$(id -u)" -eq 0 ] || fail "booting a systemd container needs root"
for tool in systemd-nspawn debootstrap nsenter; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# shellcheck source=tests/systemd/container.sh
. "$root/tests/systemd/container.sh"
container_tree

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  container_stop "$status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

container_binds=(--bind-ro="$info:/usr/local/bin/orbel-info" --bind-ro="$driver:/usr/local/bin/services_view_bench")
container_boot
echo "$(script_name): container $name up in $(($(date +%s) - started)) s"

missing=$(inside ldd /usr/local/bin/services_view_bench | grep 'not found' || true)
[ -z "$missing" ] || fail "the benchmark's libraries are not in the container's tree: $missing"
# The probe is the unit whose details are asked and which is restarted.
inside systemctl start orbel-probe.service || fail "orbel-probe.service did not start"

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
inside env HOME=/root services_view_bench "$seconds" orbel-probe.service "$repeats" | tee "$work/inside"
# The container holds a handful of processes: "Procesos" again where there are more.
"$driver" --processes "$seconds" | tee "$work/host"
awk -F'  +' '
  FILENAME ~ /inside$/ && /^Servicios: units \(50 rows\) \+/ { services = $2 }
  FILENAME ~ /host$/ { processes = $2 }
  END { if (processes > 0) printf "ratio Servicios/Procesos (this machine): %.2f (target: at most 1)\n", services / processes }
' "$work/inside" "$work/host"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
