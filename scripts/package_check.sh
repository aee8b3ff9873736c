#!/usr/bin/env bash
# package_check.sh [BUILD_DIR]: makes the Debian package (scripts/package.sh,
# default build-package), holds both packages to lintian, checks that the
# executables ship stripped, hardened (hardening-check) and without the test
# hooks, then unpacks the package into a fresh folder, validates its launcher
# and AppStream metainfo (desktop-file-validate, appstreamcli validate
# --pedantic) and runs orbel-info from there.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "package_check: $*" >&2; failed=1; }

started=$SECONDS
if ! scripts/package.sh "$build" >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log" >&2
  fail "the package did not build (last lines above)"
  exit 1
fi
echo "package_check: built in $((SECONDS - started)) s"

version=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$build/tessavik-orbel_${version}_$arch.deb
dbgsym=$build/tessavik-orbel-dbgsym_${version}_$arch.deb

# Errors and warnings fail; info and pedantic tags are only counted.
if ! lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$deb" "$dbgsym" >"$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt" >&2
  fail "lintian reports errors or warnings"
else
  echo "package_check: lintian clean ($(grep -c '^[IP]:' "$work/lintian.txt") info or pedantic tags)"
fi

root=$work/root
dpkg -x "$deb" "$root"
dpkg -x "$dbgsym" "$work/debug"
for exe in tessavik-orbel orbel-info; do
  file=$root/usr/bin/$exe
  if [ ! -x "$file" ]; then
    fail "usr/bin/$exe is missing"
    continue
  fi
  sections=$(readelf -SW "$file")
  grep -q ' \.symtab ' <<<"$sections" && fail "$exe keeps its symbol table"
  grep -q ' \.debug_' <<<"$sections" && fail "$exe keeps debug sections"
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$exe does not link its debug file"
  id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
  debug=$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -z "$id" ] || ! grep -q ' \.debug_info ' <<<"$(readelf -SW "$debug" 2>/dev/null)"; then
    fail "$exe's debug symbols are not in the -dbgsym package"
  fi
  # The hooks of test builds stay out of what users get.
  grep -q 'ORBEL_E2E_MACHINE_ROOT' "$file" && fail "$exe holds the test builds' hooks"
done

# What software centres and menus read of the package, as it ships.
id=com.tessavik.orbel
if ! appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.txt" 2>&1; then
  cat "$work/appstream.txt" >&2
  fail "appstreamcli validate --pedantic rejects the metainfo"
elif grep -q '^[EWIP]:' "$work/appstream.txt"; then
  cat "$work/appstream.txt" >&2
  fail "appstreamcli validate --pedantic has remarks on the metainfo"
else
  echo "package_check: appstreamcli validate --pedantic clean"
fi
if ! desktop-file-validate "$root/usr/share/applications/$id.desktop" >"$work/desktop.txt" 2>&1 || [ -s "$work/desktop.txt" ]; then
  cat "$work/desktop.txt" >&2
  fail "desktop-file-validate rejects the launcher"
else
  echo "package_check: desktop-file-validate clean"
fi
unit=$root/usr/share/doc/tessavik-orbel/examples/orbel-info-metrics.service
if [ ! -f "$unit" ]; then
  fail "the metrics unit is not among the package's examples"
elif command -v systemd-analyze >/dev/null; then
  # Verified as installed, its program found in the unpacked package.
  sed "s|/usr/bin/orbel-info|$root/usr/bin/orbel-info|; /^Documentation=/d" "$unit" >"$work/orbel-info-metrics.service"
  if ! systemd-analyze verify "$work/orbel-info-metrics.service" >"$work/unit.txt" 2>&1 || [ -s "$work/unit.txt" ]; then
    cat "$work/unit.txt" >&2
    fail "systemd-analyze verify rejects the metrics unit"
  fi
fi

# Position independent, stack protector, fortified calls, read-only
# relocations bound at start (control flow protection is not in bookworm's
# flags).
if ! hardening-check --nocfprotection "$root"/usr/bin/* >"$work/hardening.txt" 2>&1; then
  cat "$work/hardening.txt" >&2
  fail "the executables lack hardening"
fi

if [ -x "$root/usr/bin/orbel-info" ]; then
  if ! "$root/usr/bin/orbel-info" cpu_info >"$work/cpu_info.json" 2>"$work/cpu_info.err"; then
    cat "$work/cpu_info.err" >&2
    fail "the unpacked orbel-info cpu_info did not exit 0"
  elif ! node -e 'const v = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      if (!Array.isArray(v.cpus) || v.cpus.length === 0) process.exit(1);' "$work/cpu_info.json"; then
    fail "the unpacked orbel-info cpu_info printed no processor record: $(head -c 200 "$work/cpu_info.json")"
  fi
fi

if [ -x "$root/usr/bin/orbel-info" ]; then
  if ! "$root/usr/bin/orbel-info" metrics >"$work/metrics.txt" 2>"$work/metrics.err"; then
    cat "$work/metrics.err" >&2
    fail "the unpacked orbel-info metrics did not exit 0"
  elif [ "$(tail -n 1 "$work/metrics.txt")" != "# EOF" ] || ! grep -q '^orbel_cpu_seconds_total{' "$work/metrics.txt"; then
    fail "the unpacked orbel-info metrics printed no whole OpenMetrics text: $(head -c 200 "$work/metrics.txt")"
  fi
fi

if [ "$failed" -eq 0 ]; then echo "package_check: ok ($deb)"; fi
exit "$failed"
