#!/usr/bin/env bash
# package.sh [BUILD_DIR]: the Debian package of the program, as users install it.
#
# Builds the program and orbel-info alone (no tests, no test hooks) with
# Debian's hardening flags into BUILD_DIR (default build-package), installs
# them with the desktop files, icons and man pages into a staging folder, and
# makes two packages from it the way debhelper would:
#   tessavik-orbel_VERSION_ARCH.deb         the stripped executables and the rest
#   tessavik-orbel-dbgsym_VERSION_ARCH.deb  their debug symbols, by build id
# The page must be built first (`make ui`): it is compiled into the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=${JOBS:-$(nproc)}
meta=packaging/debian
package=tessavik-orbel

version=$(dpkg-parsechangelog -l "$meta/changelog" -SVersion)
project_version=$(sed -n 's/^project(tessavik_orbel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
  echo "package: packaging/debian/changelog is at $version, the project at $project_version" >&2
  exit 1
fi
# Every date in the package is the changelog's: the same sources make the same package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$meta/changelog" -STimestamp)
export SOURCE_DATE_EPOCH

# Debian's flags with every hardening feature; bookworm's dpkg does not add
# stack clash protection yet. CMake reads no CPPFLAGS, so they join the
# compile flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags -fstack-clash-protection"
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags -fstack-clash-protection"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DORBEL_WERROR=OFF -DORBEL_AUTOMATION=OFF -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$build" -j"$jobs" --target tessavik-orbel orbel-info

# The layout debhelper uses, which the dpkg tools below expect: the control
# files in debian/, each package's tree in debian/PACKAGE.
debian=$build/debian
stage=$debian/$package
debug_stage=$debian/$package-dbgsym
rm -rf "$debian"
mkdir -p "$stage" "$debug_stage"
cp "$meta/control" "$meta/changelog" "$debian/"
DESTDIR=$(realpath "$stage") cmake --install "$build" >/dev/null

# What policy asks of the files themselves: man pages and the changelog
# compressed without names or dates, the licence beside them.
doc=$stage/usr/share/doc/$package
mkdir -p "$doc"
cp "$meta/copyright" "$doc/copyright"
gzip -9n <"$meta/changelog" >"$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# Debug symbols go to the -dbgsym package under their build id; the shipped
# executables keep a link to them and lose the rest.
build_ids=()
for exe in "$stage"/usr/bin/*; do
  id=$(readelf -n "$exe" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
  if [ -z "$id" ]; then
    echo "package: $exe has no build id" >&2
    exit 1
  fi
  debug_file=$debug_stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  mkdir -p "$(dirname "$debug_file")"
  objcopy --only-keep-debug --compress-debug-sections "$exe" "$debug_file"
  strip --remove-section=.comment --remove-section=.note "$exe"
  objcopy --add-gnu-debuglink="$debug_file" "$exe"
  build_ids+=("$id")
done
mkdir -p "$debug_stage/usr/share/doc"
ln -s "$package" "$debug_stage/usr/share/doc/$package-dbgsym"

# Owner and modes as dpkg-deb records them: root, 0755 folders and programs,
# 0644 for everything else.
for dir in "$stage" "$debug_stage"; do
  find "$dir" -type d -exec chmod 0755 {} +
  find "$dir" -type f -exec chmod 0644 {} +
done
chmod 0755 "$stage"/usr/bin/*

# The control files: dpkg-shlibdeps works the library packages out from the
# executables, dpkg-gencontrol fills in the rest from the control template.
mkdir -p "$stage/DEBIAN" "$debug_stage/DEBIAN"
(
  cd "$build"
  dpkg-shlibdeps -Tdebian/substvars "debian/$package"/usr/bin/*
  dpkg-gencontrol -p"$package" -P"debian/$package" -Tdebian/substvars -fdebian/files
  dpkg-gencontrol -p"$package" -P"debian/$package-dbgsym" -Tdebian/substvars -fdebian/files \
    -DPackage="$package-dbgsym" -DDepends="$package (= $version)" \
    -DSection=debug -DPriority=optional -DAuto-Built-Package=debug-symbols \
    -DDescription="debug symbols for $package" -DBuild-Ids="${build_ids[*]}" \
    -URecommends
)
for dir in "$stage" "$debug_stage"; do
  (cd "$dir" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$dir/DEBIAN/control" "$dir/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$dir" "$build" >/dev/null
done
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
echo "package: $build/${package}_${version}_$arch.deb and $build/${package}-dbgsym_${version}_$arch.deb"
