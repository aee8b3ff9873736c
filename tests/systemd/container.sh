# shellcheck shell=bash
# tests/systemd/container.sh: a real Debian 12 systemd in a container
# (systemd-nspawn), for the systemd checks (tests/systemd/run.sh) and the
# services benchmark (bench/services_view.sh). Source it; the caller defines
# `fail MESSAGE` (ends the script), then calls container_tree, traps its exit
# to container_stop, sets container_binds (nspawn's --bind/--bind-ro options
# for what it runs inside) and calls container_boot; inside and as_orbel then
# run commands in the container (as root, as uid 1000 with the user's bus).
#
# The container's tree is built once per machine with debootstrap from the
# mirror apt itself uses, cached under /var/tmp/tessavik-orbel/ by a key of
# the package list and the provisioning script (ORBEL_SYSTEMD_CACHE names
# another folder), and booted with a volatile overlay: a run changes nothing
# in the cache, and two runs may share it.
# Needs root, systemd-nspawn, debootstrap and nsenter.
container_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
container_binds=()
nspawn=
leader=
booted=
cgroups=()
work=

inside() { nsenter -t "$leader" -a env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 "$@"; }
as_orbel() {
  inside setpriv --reuid=1000 --regid=1000 --init-groups env HOME=/home/orbel USER=orbel \
    XDG_RUNTIME_DIR=/run/user/1000 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus "$@"
}

# Up: the system manager past its start, then the user's (lingering) manager.
# systemctl cannot connect until the manager listens: asked again until then.
wait_running() {
  local what=$1 seconds=$2 state=
  shift 2
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    state=$(timeout $((deadline - SECONDS + 1)) "$@" is-system-running --wait 2>/dev/null) || true
    case "$state" in
      running) return 0 ;;
      degraded)
        echo "systemd: $what is degraded: $("$@" --failed --plain --no-legend | cut -d' ' -f1 | tr '\n' ' ')"
        return 0
        ;;
    esac
    kill -0 "$nspawn" 2>/dev/null || fail "the container ended while $what was starting"
    sleep 0.2
  done
  fail "$what did not come up within $seconds s (state: ${state:-no answer})"
}

# Sets unified/named (the cgroup trees) and tree (the cached tree, built if missing).
container_tree() {
  # Where the cgroup trees are: cgroup2 alone, or a hybrid machine's unified
  # tree beside the v1 "name=systemd" one.
  if [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then
    unified=/sys/fs/cgroup
    named=
  elif [ "$(stat -fc %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ]; then
    unified=/sys/fs/cgroup/unified
    named=/sys/fs/cgroup/systemd
    [ -d "$named" ] || named=
  else
    fail "no cgroup2 tree at /sys/fs/cgroup or /sys/fs/cgroup/unified: systemd-nspawn cannot boot a container here"
  fi

  packages=(systemd systemd-sysv dbus dbus-user-session libpam-systemd
    # What orbel-info links: run.sh checks it with ldd inside the container.
    libegl1 libglvnd0 libglib2.0-0 libsystemd0 libpcre2-8-0 libstdc++6 libgcc-s1)
  cache=${ORBEL_SYSTEMD_CACHE:-/var/tmp/tessavik-orbel}
  key=$( (printf '%s\n' "${packages[@]}"; cat "$container_here/provision.sh") | sha256sum | cut -c1-16)
  tree=$cache/systemd-tree-$key

  mirror_of_apt() {
    # The Debian mirror apt's own sources name (deb822 first, then the one-line form).
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk '
        /^[ \t]*$/ { if (uri != "" && main) { print uri; exit } uri = ""; main = 0; next }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") main = 1 }
        END { if (uri != "" && main) print uri }' "$file" | head -n1
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
    done
  }

  build_tree() {
    local mirror part log
    mirror=$(mirror_of_apt | head -n1)
    [ -n "$mirror" ] || fail "no Debian bookworm mirror in apt's sources to bootstrap from"
    mkdir -p "$cache"
    # What an interrupted run left half built is never used: removed once its builder is gone.
    for part in "$cache"/.building-*; do
      [ -e "$part" ] || continue
      kill -0 "${part##*-}" 2>/dev/null || rm -rf "$part"
    done
    part=$cache/.building-$key-$$
    log=$cache/debootstrap-$key.log
    echo "systemd: building the container's tree from $mirror (once per machine; a few minutes)"
    local t0=$SECONDS
    local include
    include=$(IFS=,; echo "${packages[*]}")
    if ! debootstrap --variant=minbase --include="$include" bookworm "$part" "$mirror" >"$log" 2>&1; then
      tail -n 15 "$log" >&2
      rm -rf "$part"
      fail "debootstrap failed (whole log: $log)"
    fi
    if ! "$container_here/provision.sh" "$part" >>"$log" 2>&1; then
      tail -n 15 "$log" >&2
      rm -rf "$part"
      fail "provisioning the tree failed (whole log: $log)"
    fi
    # A run that built the same tree meanwhile wins; ours goes.
    if ! mv -T "$part" "$tree" 2>/dev/null; then rm -rf "$part"; fi
    echo "systemd: tree built in $((SECONDS - t0)) s ($(du -sh "$tree" | cut -f1))"
  }

  [ -d "$tree" ] || build_tree
  # Trees of other package lists, unused for a week, go.
  find "$cache" -maxdepth 1 -name 'systemd-tree-*' ! -name "systemd-tree-$key" -mtime +7 -exec rm -rf {} + 2>/dev/null || true
  touch "$tree"
}

# Boots the tree as container "orbel-probe-PID" and waits for the system's
# manager and the user's (lingering) one; sets leader, name and booted.
container_boot() {
  name=orbel-probe-$$
  # systemd's unit name for the machine: "-" escaped as \x2d.
  scope="machine-${name//-/\\x2d}.scope"
  cgroups=("$unified/machine.slice/$scope")
  [ -n "$named" ] && cgroups+=("$named/machine.slice/$scope")
  work=$(mktemp -d /tmp/orbel-systemd.XXXXXX)
  nspawn=
  leader=
  booted=

  # nspawn keeps the cgroup it starts in (--keep-unit) and puts the container
  # under it: started from a cgroup named as systemd names a machine's scope,
  # the container is seen from the host as machine.slice/machine-NAME.scope.
  # A host run by systemd makes that scope itself; elsewhere the cgroups are
  # made here and the starting shell moves into them.
  boot=(env SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet -D "$tree" -M "$name" --volatile=overlay
    "${container_binds[@]}" -b --register=no --keep-unit --console=read-only)
  if [ -d /run/systemd/system ]; then
    cgroups=()
    boot=(systemd-run --quiet --scope --slice=machine.slice --unit="$scope" -- "${boot[@]}")
  else
    for cg in "${cgroups[@]}"; do mkdir -p "$cg"; done
  fi
  (
    for cg in "${cgroups[@]}"; do echo "$BASHPID" >"$cg/cgroup.procs"; done
    exec "${boot[@]}"
  ) >"$work/console.log" 2>&1 </dev/null &
  nspawn=$!

  # The container's PID 1 is nspawn's child.
  local deadline=$((SECONDS + 60)) child cg
  while [ -z "$leader" ]; do
    kill -0 "$nspawn" 2>/dev/null || fail "systemd-nspawn ended before the container started"
    ((SECONDS < deadline)) || fail "the container's init did not start within 60 s"
    for child in $(cat /proc/"$nspawn"/task/*/children 2>/dev/null); do
      [ "$(cat /proc/"$child"/comm 2>/dev/null)" = systemd ] && leader=$child
    done
    [ -n "$leader" ] || sleep 0.1
  done

  wait_running "the container's systemd" 120 nsenter -t "$leader" -a systemctl
  wait_running "the user's manager (user@1000.service)" 60 nsenter -t "$leader" -a setpriv --reuid=1000 --regid=1000 \
    --init-groups env XDG_RUNTIME_DIR=/run/user/1000 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus systemctl --user
  booted=1
}

# Powers the container off (killed if it will not) and removes its cgroups;
# $1 is the caller's exit status, for the console's last lines on a failed boot.
container_stop() {
  local status=${1:-0}
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    # SIGTERM: nspawn asks the container to power off; killed if it will not.
    kill -TERM "$nspawn" 2>/dev/null || true
    local deadline=$((SECONDS + 30))
    while kill -0 "$nspawn" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  local cg pid dir _
  for cg in "${cgroups[@]}"; do
    [ -d "$cg" ] || continue
    # Anything left in the machine's cgroups ends with it; then they go, deepest first.
    for _ in 1 2 3; do
      for pid in $(find "$cg" -name cgroup.procs -exec cat {} + 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
      while read -r dir; do rmdir "$dir" 2>/dev/null || true; done < <(find "$cg" -depth -type d)
      [ -d "$cg" ] || break
      sleep 0.2
    done
    [ -d "$cg" ] && echo "systemd: could not remove the cgroup $cg" >&2
    rmdir "$(dirname "$cg")" 2>/dev/null || true  # machine.slice, unless another run uses it
  done
  if ((status != 0)) && [ -z "$booted" ] && [ -s "$work/console.log" ]; then
    echo "systemd: the container's last console lines:" >&2
    tail -n 20 "$work/console.log" >&2
  fi
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
