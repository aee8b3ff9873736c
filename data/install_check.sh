#!/usr/bin/env bash
# install_check.sh BUILD_DIR: installs the build into a scratch prefix and
# checks what a desktop needs from it: both executables and their man pages,
# a valid launcher, valid AppStream metainfo with the version, and every icon
# at its place.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
id=com.tessavik.orbel
failed=0
fail() { echo "install_check: $*" >&2; failed=1; }

for exe in tessavik-orbel orbel-info; do
  [ -x "$prefix/bin/$exe" ] || fail "bin/$exe is missing"
  [ -f "$share/man/man1/$exe.1" ] || fail "the man page of $exe is missing"
done
[ -f "$share/doc/tessavik-orbel/examples/orbel-info-metrics.service" ] || fail "the metrics unit example is missing"
desktop-file-validate "$share/applications/$id.desktop" || fail "the launcher does not validate"
appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" || fail "the metainfo does not validate"
grep -q '<release version="0.0.0"' "$share/metainfo/$id.metainfo.xml" || fail "the metainfo lacks release 0.0.0"
grep -q "^Icon=$id$" "$share/applications/$id.desktop" || fail "the launcher names another icon"
for size in 16 32 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$icon" ]; then
    fail "missing $icon"
  elif command -v identify >/dev/null && [ "$(identify -format '%wx%h' "$icon")" != "${size}x${size}" ]; then
    fail "$icon is not ${size}x${size}"
  fi
done
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "the scalable icon is missing"

if [ "$failed" -eq 0 ]; then echo "install_check: ok"; fi
exit "$failed"
