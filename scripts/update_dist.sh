#!/usr/bin/env bash
# Moves a fresh page build into place, touching only the files whose bytes
# changed: the program embeds ui/dist, so an unchanged page must leave every
# file's time alone or each build recompresses and relinks it.
#   scripts/update_dist.sh NEW_BUILD_DIR DIST_DIR
set -euo pipefail
new=$1
dist=$2
mkdir -p "$dist"
(cd "$new" && find . -type f) | while read -r file; do
  if ! cmp -s "$new/$file" "$dist/$file"; then
    mkdir -p "$(dirname "$dist/$file")"
    cp "$new/$file" "$dist/$file"
  fi
done
(cd "$dist" && find . -type f) | while read -r file; do
  [ -e "$new/$file" ] || rm -f "$dist/$file"
done
find "$dist" -mindepth 1 -type d -empty -delete
rm -rf "$new"
