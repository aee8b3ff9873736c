#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine.
# Idempotent and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev libepoxy-dev libegl-dev libgl-dev
  libbrotli-dev brotli nlohmann-json3-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  hwdata
  webkit2gtk-driver xvfb xauth xdotool x11-utils dbus-daemon libx11-dev libxdamage-dev imagemagick
  gdb
  desktop-file-utils appstream dpkg-dev file lintian devscripts
  btop
  prometheus prometheus-node-exporter
)
# The metrics tests run promtool and a node_exporter of their own on a free
# loopback port; the packages' services are not wanted running beside them.
services=(prometheus prometheus-node-exporter)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" apt-get update -qq
  # Services the packages would start are held back while they install
  # (policy-rc.d answers "not allowed"), unless the machine has a policy already.
  policy=/usr/sbin/policy-rc.d
  own_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Left by tessavik-orbel scripts/setup.sh while it installs; removed after.\nexit 101\n' |
      "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 0755 "$policy"
    own_policy=1
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    status=$?
  if [ -n "$own_policy" ]; then "${as_root[@]}" rm -f "$policy"; fi
  [ "$status" = 0 ] || exit "$status"
  # Nor do they start at the next boot, nor run now if anything started them.
  for service in "${services[@]}"; do
    [[ " ${missing[*]} " == *" $service "* ]] || continue
    if [ -d /run/systemd/system ]; then
      "${as_root[@]}" systemctl disable --now "$service.service" >/dev/null 2>&1 || true
    else
      "${as_root[@]}" systemctl disable "$service.service" >/dev/null 2>&1 || true
      "${as_root[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true
      "${as_root[@]}" invoke-rc.d "$service" stop >/dev/null 2>&1 || true
    fi
  done
fi

if ! command -v node >/dev/null || [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is needed to build the page (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=ui/node_modules/.orbel-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  echo "setup: installing the page's npm packages"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  cp ui/package-lock.json "$stamp"
fi
