#!/usr/bin/env bash
# Every test: native (CTest), the services against a real systemd booted in
# a container (tests/systemd, as root), page (Vitest), the Debian package
# (built into $PACKAGE_BUILD, default build-package), end to end (the real
# program under Xvfb) and a short fuzzing run. Exits non-zero when any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
failed=()

step() {
  local name=$1
  shift
  echo "==> $name"
  if ! "$@"; then
    failed+=("$name")
  fi
}

step native ctest --test-dir "$build" --output-on-failure -j2
step systemd tests/systemd/run.sh "$build"
step page bash -c 'cd ui && npx vitest run'
step package scripts/package_check.sh "${PACKAGE_BUILD:-build-package}"
if [ -x e2e/run.sh ]; then
  step e2e e2e/run.sh "$build"
fi
if [ -x fuzz/run.sh ]; then
  step fuzz fuzz/run.sh 10
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
