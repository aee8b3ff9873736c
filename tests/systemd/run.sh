#!/usr/bin/env bash
# tests/systemd/run.sh BUILD_DIR: boots a real Debian 12 systemd in a
# container (systemd-nspawn) and checks what BUILD_DIR/orbel-info answers
# inside it, against the units' own cgroup files and journal, and what the
# host's applications grouping makes of the container itself. The container
# and its cached tree: tests/systemd/container.sh.
# Needs root, systemd-nspawn, debootstrap, nsenter and Node.js.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s)

fail() {
  echo "systemd: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: tests/systemd/run.sh BUILD_DIR"
info=$(realpath "$1")/orbel-info
[ -x "$info" ] || fail "no orbel-info in $1: build it first"
[ "$(id -u)" -eq 0 ] || fail "booting a systemd container needs root (run the tests as root); this stage cannot pass without it"
for tool in systemd-nspawn debootstrap nsenter node; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
# shellcheck source=tests/systemd/container.sh
. "$here/container.sh"
container_tree

checks=
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  # Every step is tried, whatever the one before it did.
  set +e
  [ -n "$checks" ] && kill -TERM "$checks" 2>/dev/null
  container_stop "$status"
  echo "systemd: $( ((status == 0)) && echo passed || echo FAILED) in $(($(date +%s) - started)) s"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

container_binds=(--bind-ro="$info:/usr/local/bin/orbel-info")
container_boot
echo "systemd: container $name up in $(($(date +%s) - started)) s"

missing=$(inside ldd /usr/local/bin/orbel-info | grep 'not found' || true)
[ -z "$missing" ] || fail "orbel-info's libraries are not in the container's tree (add their packages to tests/systemd/container.sh): $missing"

export ORBEL_LEADER=$leader ORBEL_MACHINE=$name ORBEL_HOST_INFO=$info
# In the background so that an interrupt is acted on at once, not after the checks.
node "$here/checks.mjs" &
checks=$!
wait "$checks"
