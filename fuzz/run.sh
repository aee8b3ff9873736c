#!/bin/sh
# Builds the fuzz targets into build-fuzz/ and runs each one.
#   fuzz/run.sh 10               each target for 10 seconds
#   fuzz/run.sh --runs 10000000  each target for that many executions
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

limit="-max_total_time=${1:-10}"
if [ "${1:-}" = "--runs" ]; then
  limit="-runs=${2:?--runs needs a number}"
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBEL_FUZZ=ON -DORBEL_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_message_handler fuzz_asset_request

for target in message_handler asset_request; do
  # Work on a copy of the seeds so new inputs do not land in the repository.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp "$here/corpus/$target"/* "$corpus/"
  echo "== $target"
  (cd "$build" && "./fuzz_$target" "$limit" -max_len=4096 -print_final_stats=1 "$corpus")
done
