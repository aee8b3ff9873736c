#!/bin/sh
# Builds the fuzz targets into build-fuzz/ and runs each one (every
# fuzz/<name>_fuzz.cpp is target fuzz_<name>, seeded from fuzz/corpus/<name>/).
#   fuzz/run.sh 10                        each target for 10 seconds
#   fuzz/run.sh --runs 10000000           each target for that many executions
#   fuzz/run.sh 10 asset_request ...      only the named targets
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

if [ "${1:-}" = "--runs" ]; then
  limit="-runs=${2:?--runs needs a number}"
  shift 2
else
  limit="-max_total_time=${1:-10}"
  [ $# -gt 0 ] && shift
fi

targets="$*"
if [ -z "$targets" ]; then
  for source in "$here"/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets="$targets $name"
  done
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBEL_FUZZ=ON -DORBEL_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
build_targets=""
for name in $targets; do build_targets="$build_targets fuzz_$name"; done
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $build_targets

for name in $targets; do
  # Work on a copy of the seeds so new inputs do not land in the repository.
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -d "$here/corpus/$name" ]; then cp "$here/corpus/$name"/* "$corpus/"; fi
  # libFuzzer notes every new input it finds: that goes to a log of its own,
  # and the test log gets one line a target, or the log's end when it fails.
  log="$build/$name.log"
  if (cd "$build" && "./fuzz_$name" "$limit" -max_len=4096 -print_final_stats=1 "$corpus") >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "== $name: ${runs:-?} runs, no failure (log: $log)"
  else
    echo "== $name: FAILED (log: $log)"
    tail -n 60 "$log"
    exit 1
  fi
done
