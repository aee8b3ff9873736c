#!/usr/bin/env bash
# Makes a freshly bootstrapped Debian tree into the machine the systemd checks
# boot: a lingering user "orbel" (uid 1000), a system and a user unit that log
# a line a second and hold a little memory, and the desktop files the
# applications grouping names scopes by. Runs once per tree; the tree is cached.
set -euo pipefail
tree=${1:?usage: provision.sh TREE}

echo orbel-box >"$tree/etc/hostname"
chroot "$tree" useradd --create-home --uid 1000 --user-group --shell /bin/bash orbel
# Lingering: the user's manager (user@1000.service) starts at boot, with no login.
mkdir -p "$tree/var/lib/systemd/linger"
touch "$tree/var/lib/systemd/linger/orbel"

# The probe: one line a second, and some memory held so memory.current shows it.
cat >"$tree/usr/local/bin/orbel-probe" <<'PROBE'
#!/bin/bash
ballast=$(head -c 4000000 /dev/zero | tr '\0' x)
n=0
while :; do
  n=$((n + 1))
  echo "orbel-probe ${1:-system} line $n (${#ballast} bytes held)"
  sleep 1
done
PROBE
chmod 0755 "$tree/usr/local/bin/orbel-probe"

cat >"$tree/etc/systemd/system/orbel-probe.service" <<'UNIT'
[Unit]
Description=Orbel probe (system)

[Service]
ExecStart=/usr/local/bin/orbel-probe system

[Install]
WantedBy=multi-user.target
UNIT

cat >"$tree/etc/systemd/user/orbel-probe-user.service" <<'UNIT'
[Unit]
Description=Orbel probe (user)

[Service]
ExecStart=/usr/local/bin/orbel-probe user

[Install]
WantedBy=default.target
UNIT

# A unit that always fails: the "failed" count has one to count.
cat >"$tree/etc/systemd/system/orbel-broken.service" <<'UNIT'
[Unit]
Description=Orbel probe that fails

[Service]
Type=oneshot
ExecStart=/bin/false
UNIT

# The applications the scopes are named after: one as a desktop's launcher
# starts it, one as flatpak exports it.
mkdir -p "$tree/usr/share/applications" "$tree/var/lib/flatpak/exports/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Foo Example\nName[es]=Ejemplo Foo\nExec=sleep 300\n' \
  >"$tree/usr/share/applications/org.example.Foo.desktop"
printf '[Desktop Entry]\nType=Application\nName=Bar Example\nExec=sleep 300\n' \
  >"$tree/var/lib/flatpak/exports/share/applications/org.example.Bar.desktop"

# Nothing the checks need waits on the network or a console login.
for unit in systemd-networkd-wait-online.service console-getty.service getty@tty1.service; do
  ln -sf /dev/null "$tree/etc/systemd/system/$unit"
done
# The apt lists and caches are not needed to boot.
rm -rf "$tree/var/cache/apt/archives/"*.deb "$tree/var/lib/apt/lists/"*
