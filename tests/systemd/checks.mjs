// The checks run.sh makes once the container is up: orbel-info inside it
// (as root for the system's manager, as uid 1000 for the user's) against the
// units' own cgroup files, systemctl and journalctl; and orbel-info on the
// host against the container itself. Prints one line a check, details only
// for the failed ones.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const leader = process.env.ORBEL_LEADER;
const machine = process.env.ORBEL_MACHINE;
const hostInfo = process.env.ORBEL_HOST_INFO;
if (!leader || !machine || !hostInfo) {
  console.error('checks.mjs: run it through tests/systemd/run.sh');
  process.exit(2);
}

const PATH = 'PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin';
const USER_ENV = ['HOME=/home/orbel', 'USER=orbel', 'XDG_RUNTIME_DIR=/run/user/1000',
  'DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus'];

function run(argv, timeout = 120_000) {
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', timeout, maxBuffer: 64 << 20 });
  return { status: r.status, stdout: r.stdout ?? '', stderr: r.stderr ?? '', error: r.error };
}
// A command inside the container, as root or as orbel (uid 1000) with the user's bus.
function inside(argv, { user = false } = {}) {
  const who = user
    ? ['setpriv', '--reuid=1000', '--regid=1000', '--init-groups', 'env', ...USER_ENV]
    : ['env', 'HOME=/root'];
  return run(['nsenter', '-t', leader, '-a', 'env', '-i', PATH, 'LANG=C.UTF-8', ...who, ...argv]);
}
function text(argv, opts) {
  const r = inside(argv, opts);
  if (r.status !== 0) throw new Error(`${argv.join(' ')} → ${r.status}: ${r.stderr.trim() || r.stdout.trim()}`);
  return r.stdout;
}

// orbel-info's answer: { ok, value } (an error answer is a JSON string, exit 1).
function parsed(r, what) {
  let value;
  try {
    value = JSON.parse(r.stdout.trim().split('\n').at(-1));
  } catch {
    throw new Error(`${what}: not JSON (exit ${r.status}): ${(r.stdout + r.stderr).slice(0, 300)}`);
  }
  if (r.status !== 0 && r.status !== 1) throw new Error(`${what}: exit ${r.status}: ${r.stderr.slice(0, 300)}`);
  return { ok: r.status === 0, value };
}
function info(command, args = {}, { user = false, every } = {}) {
  const extra = every ? ['--every', String(every.seconds), '--count', String(every.count)] : [];
  const what = `orbel-info ${command} ${JSON.stringify(args)}${user ? ' (uid 1000)' : ''}`;
  return parsed(inside(['orbel-info', command, JSON.stringify(args), ...extra], { user }), what);
}
function hostInfoAnswer(command, args) {
  return parsed(run([hostInfo, command, JSON.stringify(args)]), `host orbel-info ${command}`);
}
const svc = (name) => `plugin:services|${name}`;

// Waits for an event by asking again, with a deadline a busy machine meets.
function eventually(what, probe, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    try {
      const value = probe();
      if (value !== undefined && value !== false) return value;
      last = 'not yet';
    } catch (e) {
      last = e.message;
    }
    if (Date.now() > end) throw new Error(`${what}: not within ${seconds} s (last: ${last})`);
    run(['sleep', '0.3']);
  }
}

const results = [];
function check(name, body) {
  const t0 = Date.now();
  try {
    body();
    results.push({ name, ok: true });
    console.log(`  ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`  FAIL ${name}\n       ${String(e.message).split('\n').join('\n       ')}`);
  }
}
function expect(cond, message) {
  if (!cond) throw new Error(message);
}
function equal(actual, expected, what) {
  expect(JSON.stringify(actual) === JSON.stringify(expected),
    `${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}
function success(answer, what) {
  expect(answer.ok, `${what}: an error came back: ${JSON.stringify(answer.value)}`);
  return answer.value;
}
function refusal(answer, expected, what) {
  expect(!answer.ok, `${what}: expected the error ${JSON.stringify(expected)}, got success ${JSON.stringify(answer.value).slice(0, 300)}`);
  equal(answer.value, expected, what);
}

// --- What the container itself says ------------------------------------------

const SYSTEM_UNIT = 'orbel-probe.service';
const USER_UNIT = 'orbel-probe-user.service';
const BROKEN_UNIT = 'orbel-broken.service';

function systemctl(args, user) {
  return inside(['systemctl', ...(user ? ['--user'] : []), ...args], { user });
}
function property(unit, name, user) {
  return text(['systemctl', ...(user ? ['--user'] : []), 'show', '-P', name, unit], { user }).trim();
}
// The unit's cgroup figures as the files say them, read inside: the tasks
// from pids.current or, without that controller, every thread of the subtree.
function cgroupFiles(cgroup) {
  const dir = `/sys/fs/cgroup${cgroup}`;
  const out = text(['sh', '-c', `
    cd '${dir}' 2>/dev/null || { echo gone; exit 0; }
    echo "memory $(cat memory.current 2>/dev/null || echo none)"
    echo "pids $(cat pids.current 2>/dev/null || echo none)"
    echo "threads $(find . -name cgroup.threads -exec cat {} + 2>/dev/null | wc -l)"
    echo "io $(test -e io.stat && echo yes || echo none)"`]);
  if (out.trim() === 'gone') return null;
  const f = Object.fromEntries(out.trim().split('\n').map((l) => l.split(' ')));
  return {
    memory: f.memory === 'none' ? null : Number(f.memory),
    tasks: f.pids === 'none' ? Number(f.threads) : Number(f.pids),
    io: f.io === 'yes',
  };
}

function rowOf(scope, unit, user) {
  const answer = success(info(svc('units'), { scope, filter: unit, limit: 100 }, { user }), `units ${scope}`);
  return answer.rows.find((r) => r.unit === unit);
}

// The figures of a running unit against its cgroup files, read just before and
// just after the answer: memory within what a second of a shell loop changes,
// tasks between the two readings' counts (its loop forks a sleep each second).
function figuresMatch(scope, unit, user) {
  const cgroup = property(unit, 'ControlGroup', user);
  expect(cgroup, `${unit} has no cgroup`);
  const before = cgroupFiles(cgroup);
  // Answers a second apart from one process: the share needs two of the
  // sampler's readings, which a loaded machine may take longer than a second to make.
  const r = inside(['orbel-info', svc('units'), JSON.stringify({ scope, filter: unit }), '--every', '1', '--count', '6'], { user });
  const after = cgroupFiles(cgroup);
  expect(r.status === 0, `units ${scope} --every 1: exit ${r.status}: ${(r.stdout + r.stderr).slice(0, 300)}`);
  const rows = r.stdout.trim().split('\n').map((l) => JSON.parse(l).rows?.find((x) => x.unit === unit));
  expect(rows.every(Boolean), `${unit} missing from an answer: ${r.stdout.slice(0, 300)}`);
  const row = rows.find((x) => x.cpu_usage !== null) ?? rows.at(-1);
  expect(before && after, `${unit}'s cgroup ${cgroup} went away`);
  expect(typeof row.cpu_usage === 'number' && row.cpu_usage >= 0 && row.cpu_usage <= 100,
    `cpu_usage ${JSON.stringify(rows.map((x) => x.cpu_usage))} in answers a second apart`);
  // Once it has a share, a running unit keeps one.
  expect(rows.slice(rows.indexOf(row)).every((x) => x.cpu_usage !== null),
    `cpu_usage went back to null: ${JSON.stringify(rows.map((x) => x.cpu_usage))}`);
  if (before.memory === null) {
    equal(row.memory, null, `memory without a memory controller (${cgroup})`);
  } else {
    const lo = Math.min(before.memory, after.memory) * 0.8;
    const hi = Math.max(before.memory, after.memory) * 1.2;
    expect(typeof row.memory === 'number' && row.memory >= lo && row.memory <= hi,
      `memory ${row.memory}, the cgroup's memory.current ${before.memory}..${after.memory}`);
  }
  if (!before.io) {
    equal([row.read_bytes, row.written_bytes], [null, null], `storage without an io controller (${cgroup})`);
  } else {
    expect(row.read_bytes >= 0 && row.written_bytes >= 0, `storage ${row.read_bytes}/${row.written_bytes}`);
  }
  const lo = Math.min(before.tasks, after.tasks) - 1;
  const hi = Math.max(before.tasks, after.tasks) + 1;
  expect(Number.isInteger(row.tasks) && row.tasks >= lo && row.tasks <= hi,
    `tasks ${row.tasks}, the cgroup's ${before.tasks}..${after.tasks}`);
  equal([row.active, row.sub, row.load], ['active', 'running', 'loaded'], `${unit}'s state`);
}

// What systemctl lists for the unit ([active, sub]), or null when the manager
// no longer holds it (an inactive unit nothing refers to is unloaded).
function listedBySystemctl(unit, user) {
  const line = text(['systemctl', ...(user ? ['--user'] : []), 'list-units', '--all', '--plain', '--no-legend', unit], { user })
    .split('\n').find((l) => l.split(/\s+/)[0] === unit);
  if (!line) return null;
  const [, , active, sub] = line.split(/\s+/);
  return [active, sub];
}
function listedAlike(scope, unit, user, what) {
  const row = rowOf(scope, unit, user);
  const listed = listedBySystemctl(unit, user);
  equal(row ? [row.active, row.sub] : null, listed, `${what} (systemctl list-units says ${JSON.stringify(listed)})`);
  return row;
}

// Start, stop and restart answered once the job ended (systemctl agrees at
// once), and the next list shows the new state.
function actions(scope, unit, user) {
  const act = (action) => success(info(svc('unit_action'), { scope, unit, action }, { user }), `${action} ${unit}`);
  const state = () => systemctl(['is-active', unit], user).stdout.trim();

  let a = act('start');
  equal([a.unit, a.action, a.active, a.sub], [unit, 'start', 'active', 'running'], 'start answer');
  equal(state(), 'active', 'systemctl after start');
  listedAlike(scope, unit, user, 'the list after start');
  const pid = Number(property(unit, 'MainPID', user));

  a = act('restart');
  equal([a.active, a.sub], ['active', 'running'], 'restart answer');
  const newPid = Number(property(unit, 'MainPID', user));
  expect(newPid > 0 && newPid !== pid, `restart kept the main PID ${pid}`);
  const details = success(info(svc('unit_details'), { scope, unit, lines: 0 }, { user }), 'unit_details');
  equal(details.main_pid, newPid, 'main_pid after restart');
  // What "Procesos" selects a process by: field 22 of its stat.
  const stat = text(['cat', `/proc/${newPid}/stat`]);
  equal(details.main_start_ticks, Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]), 'main_start_ticks');

  a = act('stop');
  equal([a.active, a.sub], ['inactive', 'dead'], 'stop answer');
  equal(state(), 'inactive', 'systemctl after stop');
  const row = listedAlike(scope, unit, user, 'the list after stop');
  if (row) {
    equal([row.cpu_usage, row.memory, row.read_bytes, row.written_bytes, row.tasks], [null, null, null, null, null],
      'figures of a stopped unit');
  }

  act('start');
}

function enableDisable(scope, unit, user) {
  const act = (action) => success(info(svc('unit_action'), { scope, unit, action }, { user }), `${action} ${unit}`);
  const fileState = () => systemctl(['is-enabled', unit], user).stdout.trim();
  const details = () => success(info(svc('unit_details'), { scope, unit, lines: 0 }, { user }), 'unit_details');
  let a = act('enable');
  equal(a.unit_file_state, 'enabled', 'enable answer');
  equal(fileState(), 'enabled', 'systemctl is-enabled after enable');
  equal(details().unit_file_state, 'enabled', 'unit_details after enable');
  a = act('disable');
  equal(a.unit_file_state, 'disabled', 'disable answer');
  equal(fileState(), 'disabled', 'systemctl is-enabled after disable');
  equal(details().unit_file_state, 'disabled', 'unit_details after disable');
}

// The unit's last lines, oldest first, are lines journalctl has for it.
function journal(scope, unit, user, tag) {
  const d = eventually(`${unit}'s journal lines`, () => {
    const v = success(info(svc('unit_details'), { scope, unit, lines: 20 }, { user }), 'unit_details');
    return v.journal?.some((l) => l.text.startsWith(`orbel-probe ${tag} line`)) ? v : false;
  });
  equal(d.journal_error, null, 'journal_error');
  expect(d.journal.length <= 20, `${d.journal.length} lines for lines:20`);
  const known = new Set(text(['journalctl', ...(user ? ['--user'] : []), '-u', unit, '-o', 'cat', '--no-pager'], { user }).split('\n'));
  for (const line of d.journal) expect(known.has(line.text), `a line journalctl does not have: ${JSON.stringify(line.text)}`);
  for (let i = 1; i < d.journal.length; ++i) expect(d.journal[i].time >= d.journal[i - 1].time, 'lines not oldest first');
  equal(d.unit_file, property(unit, 'FragmentPath', user), 'unit_file');
  const changed = Number(text(['systemctl', ...(user ? ['--user'] : []), 'show', '--timestamp=unix', '-P',
    'StateChangeTimestamp', unit], { user }).trim().replace('@', ''));
  expect(Math.abs(d.since - changed * 1000) < 1000, `since ${d.since}, systemctl says ${changed} s`);
  equal(d.cgroup, property(unit, 'ControlGroup', user), 'cgroup');
}

console.log('systemd: checks in the container');

// --- System scope, as root ---
check('system: the probe started, listed with figures matching its cgroup files', () => {
  success(info(svc('unit_action'), { scope: 'system', unit: SYSTEM_UNIT, action: 'start' }), 'start');
  figuresMatch('system', SYSTEM_UNIT, false);
  const all = success(info(svc('units'), { limit: 100 }), 'units');
  const listed = text(['systemctl', 'list-units', '--all', '--plain', '--no-legend']).split('\n').filter(Boolean).length;
  expect(Math.abs(all.total - listed) <= 3, `total ${all.total}, systemctl lists ${listed}`);
  expect(all.rows.some((r) => r.unit === 'dbus.service' && r.active === 'active'), 'dbus.service not active in the list');
});
check('system: start, restart, stop answered when the job ended, seen in the next list', () => actions('system', SYSTEM_UNIT, false));
check('system: enable and disable in unit_file_state', () => enableDisable('system', SYSTEM_UNIT, false));
check('system: the journal lines of the unit', () => journal('system', SYSTEM_UNIT, false, 'system'));
check('system: a failing unit answers its job result and is counted and listed as failed', () => {
  refusal(info(svc('unit_action'), { unit: BROKEN_UNIT, action: 'start' }),
    `No se pudo iniciar «${BROKEN_UNIT}»: la unidad falló`, 'start of a failing unit');
  const v = success(info(svc('units'), { failed: true }), 'units failed');
  expect(v.failed >= 1 && v.total === v.failed, `failed ${v.failed}, total ${v.total}`);
  const row = v.rows.find((r) => r.unit === BROKEN_UNIT);
  equal(row?.active, 'failed', `${BROKEN_UNIT} in the failed list`);
  equal([row.cpu_usage, row.memory, row.read_bytes, row.written_bytes, row.tasks], [null, null, null, null, null],
    'figures of a unit without a cgroup');
});
check('system: an action asked as uid 1000 is refused by systemd', () => {
  text(['systemctl', 'start', SYSTEM_UNIT]);
  refusal(info(svc('unit_action'), { scope: 'system', unit: SYSTEM_UNIT, action: 'stop' }, { user: true }),
    `El sistema no permitió detener «${SYSTEM_UNIT}»`, 'stop as uid 1000');
  refusal(info(svc('unit_action'), { scope: 'system', unit: SYSTEM_UNIT, action: 'enable' }, { user: true }),
    `El sistema no permitió habilitar «${SYSTEM_UNIT}»`, 'enable as uid 1000');
  equal(systemctl(['is-enabled', SYSTEM_UNIT]).stdout.trim(), 'disabled', 'the unit file after the refused enable');
  equal(systemctl(['is-active', SYSTEM_UNIT]).stdout.trim(), 'active', 'the unit after the refused stop');
});
check('invalid names, unknown units and actions are refused', () => {
  for (const [unit, shown] of [['foo bar.service', 'foo bar.service'], ['../../etc/passwd', '../../etc/passwd'],
    ['-x.service', '-x.service'], ['sshd', 'sshd']]) {
    refusal(info(svc('unit_action'), { unit, action: 'start' }), `«${shown}» no es un nombre de unidad válido`, `start ${unit}`);
  }
  refusal(info(svc('unit_action'), { unit: SYSTEM_UNIT, action: 'kill' }),
    'unit_action: "action" must be "start", "stop", "restart", "enable" or "disable"', 'action kill');
  refusal(info(svc('unit_action'), { unit: 'orbel-none.service', action: 'start' }),
    'La unidad «orbel-none.service» no existe', 'start of an unknown unit');
  refusal(info(svc('unit_details'), { unit: 'orbel-none.service' }), 'La unidad «orbel-none.service» no existe', 'details of an unknown unit');
});

// --- User scope, as uid 1000 ---
// Nothing has used the user's bus yet: socket activation starts it for the
// first ask, and the user's manager joins it only once dbus.service is up.
// Held in its start for two seconds here, as a loaded machine may: the
// manager is there all along, and the answer must find it.
check('user: the first ask, on a bus socket activation is still starting, finds the manager', () => {
  text(['sh', '-c', 'mkdir -p /etc/systemd/user/dbus.service.d && ' +
    'printf "[Service]\\nExecStartPost=/bin/sleep 2\\n" >/etc/systemd/user/dbus.service.d/late.conf']);
  text(['systemctl', '--user', 'daemon-reload'], { user: true });
  equal(systemctl(['is-active', 'dbus.service'], true).stdout.trim(), 'inactive', 'the user\'s bus before the ask');
  try {
    const v = success(info(svc('units'), { scope: 'user', filter: USER_UNIT }, { user: true }), 'units user');
    equal([v.available, v.reason], [true, undefined], 'the first answer');
  } finally {
    // The checks after this one find the manager on the bus either way.
    eventually('the user\'s manager on its bus', () =>
      inside(['busctl', '--user', 'status', 'org.freedesktop.systemd1'], { user: true }).status === 0);
  }
});
check('user: the probe started, listed with figures matching its cgroup files', () => {
  success(info(svc('unit_action'), { scope: 'user', unit: USER_UNIT, action: 'start' }, { user: true }), 'start');
  figuresMatch('user', USER_UNIT, true);
});
check('user: start, restart, stop answered when the job ended, seen in the next list', () => actions('user', USER_UNIT, true));
check('user: enable and disable in unit_file_state', () => enableDisable('user', USER_UNIT, true));
check('user: the journal lines of the unit', () => journal('user', USER_UNIT, true, 'user'));
check('user: root has no user manager in its session', () => {
  const v = success(info(svc('units'), { scope: 'user' }), 'units user as root');
  equal([v.available, v.reason], [false, 'No hay un gestor de servicios del usuario en esta sesión'], 'answer');
});
check('host: a machine without systemd says so', () => {
  if (existsSync('/run/systemd/system')) return;  // the host runs systemd: nothing to say
  const v = success(hostInfoAnswer(svc('units'), {}), 'host units');
  equal([v.available, v.reason], [false, 'Este equipo no usa systemd: no hay servicios que mostrar'], 'answer');
});

// --- Applications, inside ---
const FOO_SCOPE = 'app-gnome-org.example.Foo-1234.scope';
const BAR_SCOPE = 'app-flatpak-org.example.Bar-1234.scope';

function groupsAnswer(answer) {
  return (answer.rows ?? []).filter((r) => r.group !== undefined);
}

check('applications: scopes named by their desktop files, a user service by its unit', () => {
  for (const scope of [FOO_SCOPE, BAR_SCOPE]) {
    // systemd-run --scope runs the command itself: put in the background, it stays.
    text(['sh', '-c', `systemd-run --user --scope --quiet --unit=${scope} sleep 300 </dev/null >/dev/null 2>&1 &`], { user: true });
  }
  text(['systemctl', '--user', 'start', USER_UNIT], { user: true });
  const pidsOf = (scope) => eventually(`${scope} running`, () => {
    const cg = `/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/${scope}/cgroup.procs`;
    const r = inside(['cat', cg]);
    const pids = r.status === 0 ? r.stdout.split('\n').filter(Boolean).map(Number) : [];
    return pids.length ? pids : false;
  });
  const fooPids = pidsOf(FOO_SCOPE);
  const barPids = pidsOf(BAR_SCOPE);
  const want = [
    { kind: 'app', name: 'Ejemplo Foo', unit: FOO_SCOPE, pids: fooPids },
    { kind: 'app', name: 'Bar Example', unit: BAR_SCOPE, pids: barPids },
    { kind: 'service', name: USER_UNIT, unit: USER_UNIT, pids: null },
  ];
  // The cgroups are read as the processes are seen: asked again until each is named.
  eventually('the three groups', () => {
    const v = success(info('plugin:system-info|process_list', { groups: true, limit: 100 }, { user: true }), 'process_list');
    expect(v.systemd === true, 'systemd: false inside the container');
    const groups = groupsAnswer(v);
    for (const w of want) {
      const g = groups.find((x) => x.kind === w.kind && x.name === w.name);
      expect(g, `no ${w.kind} group "${w.name}" in ${JSON.stringify(groups.map((x) => [x.kind, x.name]))}`);
      equal(g.unit, w.unit, `${w.name}'s unit`);
      w.key = g.group;
    }
    // Opened, each group holds its scope's processes.
    const open = success(info('plugin:system-info|process_list',
      { groups: true, limit: 100, expanded: want.map((w) => w.key) }, { user: true }), 'process_list expanded');
    let current;
    const members = new Map();
    for (const r of open.rows) {
      if (r.group !== undefined) current = r.group;
      else members.set(current, [...(members.get(current) ?? []), r.pid]);
    }
    for (const w of want) {
      const got = members.get(w.key) ?? [];
      if (w.pids) equal(got.filter((p) => w.pids.includes(p)).sort(), [...w.pids].sort(), `${w.name}'s processes`);
      else expect(got.length >= 1, `${w.name} has no processes`);
    }
    return true;
  }, 30);
});

// --- The container seen from the host ---
check('host: the container is one group named by its machine, holding its processes', () => {
  const scopeDir = (root) => `${root}/machine.slice/machine-${machine.replaceAll('-', '\\x2d')}.scope`;
  const unified = existsSync('/sys/fs/cgroup/unified/cgroup.procs') ? '/sys/fs/cgroup/unified' : '/sys/fs/cgroup';
  const hostPids = () => run(['sh', '-c', `find '${scopeDir(unified)}' -name cgroup.procs -exec cat {} +`]).stdout
    .split('\n').filter(Boolean).map(Number);
  eventually('the machine group', () => {
    const before = hostPids();
    const v = success(hostInfoAnswer('plugin:system-info|process_list', { groups: true, limit: 100, filter: '' }), 'host process_list');
    const after = hostPids();
    const g = groupsAnswer(v).find((x) => x.name === machine);
    expect(g, `no group "${machine}" in ${JSON.stringify(groupsAnswer(v).map((x) => [x.kind, x.name]))}`);
    equal(g.kind, 'container', 'the machine group\'s kind');
    const lo = Math.min(before.length, after.length) - 3;
    const hi = Math.max(before.length, after.length) + 3;
    expect(g.count >= lo && g.count <= hi, `count ${g.count}, the scope holds ${before.length}..${after.length}`);
    expect(g.memory > 0, `memory ${g.memory}`);
    const open = success(hostInfoAnswer('plugin:system-info|process_list',
      { groups: true, limit: 100, expanded: [g.group] }), 'host process_list expanded');
    const inGroup = [];
    let current;
    for (const r of open.rows) {
      if (r.group !== undefined) current = r.group;
      else if (current === g.group) inGroup.push(r.pid);
    }
    expect(inGroup.includes(Number(leader)), `the container's init ${leader} is not in the group: ${inGroup.slice(0, 20)}`);
    return true;
  }, 30);
});

const failed = results.filter((r) => !r.ok);
console.log(`systemd: ${results.length - failed.length} of ${results.length} checks passed`);
process.exit(failed.length ? 1 : 0);
