// node node_exporter_e2e.mjs ORBEL_INFO: Debian's node_exporter, on 127.0.0.1
// at a free port with only its textfile collector, reads what
// `orbel-info metrics --textfile ... --every 1` keeps rewriting beside it.
// Three scrapes across rewrites: never a scrape error, never a series of the
// first scrape missing from a later one. Ends by itself within a minute.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const orbelInfo = process.argv[2];
const exporterBin = process.env.NODE_EXPORTER ?? '/usr/bin/prometheus-node-exporter';
if (!orbelInfo) {
  console.error('usage: node node_exporter_e2e.mjs ORBEL_INFO');
  process.exit(2);
}
if (!existsSync(exporterBin)) {
  console.error(`node_exporter_e2e: ${exporterBin} is missing (scripts/setup.sh installs prometheus-node-exporter)`);
  process.exit(1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const folder = mkdtempSync(join(tmpdir(), 'orbel-textfile-'));
const file = join(folder, 'orbel.prom');
const children = [];
let failures = 0;
const fail = (why) => {
  failures += 1;
  console.error(`node_exporter_e2e: ${why}`);
};

function start(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (chunk) => {
    child.stderrText += chunk;
  });
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  children.push(child);
  return child;
}

// A port the system hands out for 127.0.0.1, free the moment it is closed.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function scrape(port) {
  const response = await fetch(`http://127.0.0.1:${port}/metrics`, { signal: AbortSignal.timeout(5000) });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
}

// "name{labels} value" lines, by series.
function seriesOf(text) {
  const series = new Map();
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const space = line.lastIndexOf(' ');
    series.set(line.slice(0, space), line.slice(space + 1));
  }
  return series;
}

const overall = setTimeout(() => {
  fail('took over 60 s');
  for (const child of children) child.kill('SIGKILL');
  process.exit(1);
}, 60_000);

try {
  const writer = start(orbelInfo, ['metrics', '--top', '3', '--textfile', file, '--every', '1']);
  for (let i = 0; i < 100 && !existsSync(file); i += 1) await sleep(100);
  if (!existsSync(file)) throw new Error(`no ${file} after 10 s: ${writer.stderrText}`);

  // The port may be taken between asking and binding: a few tries.
  let port = 0;
  let exporter = null;
  for (let attempt = 0; attempt < 5 && !exporter; attempt += 1) {
    port = await freePort();
    const candidate = start(exporterBin, [
      `--web.listen-address=127.0.0.1:${port}`,
      '--collector.disable-defaults',
      '--collector.textfile',
      `--collector.textfile.directory=${folder}`,
    ]);
    for (let i = 0; i < 50; i += 1) {
      if (candidate.exitCode !== null) break;
      try {
        await scrape(port);
        exporter = candidate;
        break;
      } catch {
        await sleep(100);
      }
    }
    if (!exporter) candidate.kill('SIGKILL');
  }
  if (!exporter) throw new Error('node_exporter did not answer on 127.0.0.1');

  // Half a second off the writes, so each scrape falls between two of them.
  await sleep(500);
  let first = null;
  const stamps = new Set();
  for (let round = 1; round <= 3; round += 1) {
    const text = await scrape(port);
    const series = seriesOf(text);
    const error = series.get('node_textfile_scrape_error');
    if (error !== '0') fail(`scrape ${round}: node_textfile_scrape_error is ${error}`);
    stamps.add(series.get(`node_textfile_mtime_seconds{file="orbel.prom"}`) ??
                series.get(`node_textfile_mtime_seconds{file="${file}"}`));
    const ours = [...series.keys()].filter((name) => name.startsWith('orbel_'));
    for (const needed of ['orbel_cpu_seconds_total{cpu="0",mode="user"}', 'orbel_cpu_busy_ratio{cpu="0"}',
      'orbel_memory_total_bytes', 'orbel_processes']) {
      if (!series.has(needed)) fail(`scrape ${round}: no ${needed}`);
    }
    if (!ours.some((name) => name.startsWith('orbel_process_resident_memory_bytes{'))) {
      fail(`scrape ${round}: no process series`);
    }
    if (!text.includes('# TYPE orbel_cpu_seconds_total counter')) fail(`scrape ${round}: the counter lost its type`);
    // Processes come and go; every other series of the first scrape stays.
    const lasting = ours.filter((name) => !name.startsWith('orbel_process_'));
    if (first === null) {
      first = lasting;
    } else {
      for (const name of first) if (!series.has(name)) fail(`scrape ${round}: ${name} is missing`);
    }
    if (round < 3) await sleep(1000);
  }
  if (stamps.size < 2) fail('the file was not rewritten between the scrapes');

  writer.kill('SIGTERM');
  const end = await writer.ended;
  if (end.code !== 0) fail(`orbel-info ended with ${end.code ?? end.signal}: ${writer.stderrText}`);
  const left = readdirSync(folder);
  if (left.length !== 1 || left[0] !== 'orbel.prom') fail(`left in the folder: ${left.join(', ')}`);
  if (failures === 0) console.log(`node_exporter_e2e: three scrapes on 127.0.0.1:${port}, ${first.length} series each`);
} catch (error) {
  fail(error.message);
} finally {
  clearTimeout(overall);
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  await Promise.all(children.map((child) => child.ended));
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
