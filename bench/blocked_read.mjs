// What bench/blocked_read.sh measures, in the program's own page over WebDriver:
// two runs of the program, the first with every command line readable (the
// baseline), the second while bench/stuck_cmdline holds the reads of its own.
// Run by bench/blocked_read.sh (ORBEL_BINARY, ORBEL_WEBDRIVER,
// ORBEL_WEBDRIVER_PID, ORBEL_PROBE, ORBEL_STUCK, ORBEL_HOLD, ORBEL_TEMPERATURES).
import { execFile, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { promisify } from "node:util";

import { startSession } from "../ui/e2e/webdriver.mjs";
import { programTree, statFields } from "./proc_tree.mjs";

const hold = Number(process.env.ORBEL_HOLD ?? 40);
// The window is closed while the read is still held, some seconds before
// its end, so the close figure is the one of a program with a read stuck.
const watchSeconds = Math.max(5, hold - 8);
const temperatureFiles = (process.env.ORBEL_TEMPERATURES ?? "").split("\n").filter(Boolean);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = promisify(execFile);

// Field 22, the start in clock ticks since boot, as end_process wants it.
const startTime = (pid) => Number(statFields(pid)[22 - 3]);


// Children this script starts; every one is ended however the script ends.
const children = new Set();
function child(command, args) {
  const started = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"] });
  children.add(started);
  started.on("exit", () => children.delete(started));
  return started;
}
const endChildren = () => {
  for (const c of children) c.kill("SIGKILL");
};
process.on("exit", endChildren);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));

// A processor load that changes every second: three processes, each busy
// 0, ¼, ½, ¾, all of each second in turn, so two beats a second apart mostly
// differ by ¾ of a processor (5 points on 15 processors). Where the ramp
// turns, a beat at the wrong phase can still repeat a figure: the baseline
// run shows how often.
const BURNER = `
  const start = Date.now();
  for (;;) {
    const now = Date.now(), second = Math.floor((now - start) / 1000);
    const busyUntil = start + second * 1000 + 250 * (second % 5);
    while (Date.now() < busyUntil) {}
    await new Promise((r) => setTimeout(r, start + (second + 1) * 1000 - Date.now()));
  }`;
const BURNERS = 3;

// The temperature of the machine tree, one degree up each second over a
// 20-degree cycle: readings five seconds apart always differ.
function turnTemperatures() {
  let degrees = 0;
  const timer = setInterval(() => {
    degrees = (degrees + 1) % 20;
    for (const file of temperatureFiles) writeFileSync(file, `${(45 + degrees) * 1000}\n`);
  }, 1000);
  return () => clearInterval(timer);
}

// Samples the processor gauge and the temperature line every 250 ms for
// `ms`; at 4 s asks the host to end `victim` (pid, start), at 5 s asks for
// the board name, each answer timed.
const WATCH = `
  const [ms, victim, done] = arguments;
  const gauge = () => document.querySelector('[role=meter][aria-label="Carga del procesador"]');
  const line = () => [...document.querySelectorAll("p")].map((p) => p.textContent)
    .find((t) => /^(Temperatura de la CPU|Cargando temperatura|Error:)/.test(t)) ?? null;
  const samples = [];
  const asked = {};
  const start = performance.now();
  const ask = (name, cmd, args) => {
    const entry = asked[name] = {at: Math.round(performance.now() - start), ms: -1, ok: null, value: null};
    const callback = 2 ** 44 + (Object.keys(asked).length * 2), error = callback + 1;
    const answer = (ok) => (value) => {
      delete window["_" + callback]; delete window["_" + error];
      entry.ms = Math.round(performance.now() - start) - entry.at;
      entry.ok = ok; entry.value = JSON.stringify(value ?? null).slice(0, 120);
    };
    window["_" + callback] = answer(true); window["_" + error] = answer(false);
    window.__orbelPost({cmd, callback, error, ...args});
  };
  setTimeout(() => ask("end_process", "plugin:system-info|end_process", {pid: victim[0], start_ticks: victim[1]}), 4000);
  setTimeout(() => ask("get_board_name", "get_board_name", {}), 5000);
  const timer = setInterval(() => {
    const at = performance.now() - start;
    const g = gauge();
    samples.push({at: Math.round(at), gauge: g ? g.getAttribute("aria-valuenow") ?? g.getAttribute("aria-valuetext") : null, line: line()});
    if (at >= ms) { clearInterval(timer); done({samples, asked}); }
  }, 250);
`;

const CLICK = `
  const item = [...document.querySelectorAll("#root li")].find((li) => li.textContent.trim() === arguments[0]);
  if (item) item.click();
  return Boolean(item);
`;

// In how many whole seconds of the watch the figure took a new value, how
// many new values it took, and the longest time it stood still (from the
// watch's start to its first change, between changes, and from the last to
// the end), in seconds.
function changes(samples, key) {
  const changedIn = new Set();
  const times = [0];
  const values = [samples[0][key]];
  for (let i = 1; i < samples.length; i++) {
    if (samples[i][key] !== samples[i - 1][key]) {
      changedIn.add(Math.floor(samples[i].at / 1000));
      times.push(samples[i].at);
      values.push(samples[i][key]);
    }
  }
  const end = samples[samples.length - 1].at;
  times.push(end);
  const seconds = Math.floor(end / 1000);
  let inSeconds = 0;
  for (let second = 0; second < seconds; second++) inSeconds += changedIn.has(second);
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  const longest = gaps.indexOf(Math.max(...gaps));
  return { inSeconds, seconds, count: times.length - 2, still: gaps[longest] / 1000, stillAt: values[longest] };
}

async function waitForLine(stream, wanted, ms) {
  const lines = createInterface({ input: stream });
  const got = [];
  const found = await Promise.race([
    new Promise((resolve) => lines.on("line", (l) => { got.push(l); if (l === wanted) resolve(true); })),
    sleep(ms).then(() => false),
  ]);
  return { found, got, lines };
}

// One run: a fresh program, settled; the stuck process when `stuck`; the
// process view once, back to monitoring, the watch, then the close.
async function oneRun(stuck) {
  const victim = child("sleep", ["600"]);
  await sleep(100);
  const session = await startSession(process.env.ORBEL_WEBDRIVER, process.env.ORBEL_BINARY, ["--automation"]);
  let result;
  let holder = null;
  try {
    await session.setTimeouts({ script: (watchSeconds + hold + 30) * 1000 });
    await sleep(8000);
    const { program, tree } = programTree();
    if (stuck) {
      holder = child(process.env.ORBEL_STUCK, [String(hold)]);
      const ready = await waitForLine(holder.stdout, "ready", 10000);
      if (!ready.found) throw new Error(`stuck_cmdline did not arm: ${ready.got.join(" | ")}`);
      ready.lines.on("line", (l) => {
        if (l === "released") holder.releasedAt = Date.now();
      });
    }
    const armed = Date.now();
    await session.execute(CLICK, ["Procesos"]);
    await sleep(2000);
    await session.execute(CLICK, ["Monitoreo"]);
    const watched = await session.executeAsync(WATCH, [watchSeconds * 1000, [victim.pid, startTime(victim.pid)]]);
    const window = (await run("xdotool", ["search", "--name", "^Tessavik Orbel$"])).stdout.trim().split("\n")[0];
    const closing = Date.now();
    const closingAt = (closing - armed) / 1000;
    const closed = (await run(process.env.ORBEL_PROBE, ["close", window, String(program), ...tree.filter((p) => p !== program).map(String)])).stdout
      .trim().split(" ").map(Number);
    const load = readFileSync("/proc/loadavg", "utf8").split(" ")[0];
    result = {
      load,
      gauge: changes(watched.samples, "gauge"),
      line: changes(watched.samples, "line"),
      gaugeValues: [...new Set(watched.samples.map((s) => s.gauge))].length,
      lastLine: watched.samples[watched.samples.length - 1].line,
      asked: watched.asked,
      victimEnded: victim.exitCode !== null || victim.signalCode !== null,
      closeMs: closed[0],
      treeMs: closed[1],
      closingAt,
      releasedEarly: holder !== null && holder.releasedAt !== undefined && holder.releasedAt <= closing,
    };
  } finally {
    try {
      await session.end();
    } catch {
      // the window is gone already
    }
    holder?.kill("SIGTERM");
    victim.kill("SIGKILL");
  }
  return result;
}

for (let i = 0; i < BURNERS; i++) child(process.execPath, ["--input-type=module", "-e", BURNER]);
const stopTemperatures = turnTemperatures();
try {
  await sleep(1000);
  const base = await oneRun(false);
  await sleep(2000);
  const held = await oneRun(true);

  const ms = (v) => (v < 0 ? "none" : `${v} ms`);
  const answer = (a) =>
    !a ? "not asked" : a.ms < 0 ? `none in ${watchSeconds - Math.round(a.at / 1000)} s` : `${a.ms} ms${a.ok ? "" : ` (error ${a.value})`}`;
  const ratio = (a, b) => (a > 0 && b > 0 ? `${(b / a).toFixed(2)} ×` : "–");
  const due = Math.floor(watchSeconds / 5); // the page asks the temperature every fifth beat
  const table = [
    ["", "baseline", `stuck read ${hold} s`, "stuck / baseline", "target"],
    ["gauge changed (seconds)", `${base.gauge.inSeconds} of ${base.gauge.seconds}`,
      `${held.gauge.inSeconds} of ${held.gauge.seconds}`, ratio(base.gauge.inSeconds, held.gauge.inSeconds), "every second"],
    ["gauge's longest stand-still", `${base.gauge.still.toFixed(1)} s at ${base.gauge.stillAt}`,
      `${held.gauge.still.toFixed(1)} s at ${held.gauge.stillAt}`,
      ratio(base.gauge.still, held.gauge.still), ""],
    ["temperature line's changes", `${base.line.count} (${due} due)`, `${held.line.count} (${due} due)`,
      ratio(base.line.count, held.line.count), "every 5 s"],
    ["temperature line's longest stand-still", `${base.line.still.toFixed(1)} s`, `${held.line.still.toFixed(1)} s`,
      ratio(base.line.still, held.line.still), ""],
    ["end_process answered in", answer(base.asked.end_process), answer(held.asked.end_process),
      ratio(base.asked.end_process?.ms, held.asked.end_process?.ms), "≤ 1000 ms"],
    ["get_board_name answered in", answer(base.asked.get_board_name), answer(held.asked.get_board_name),
      ratio(base.asked.get_board_name?.ms, held.asked.get_board_name?.ms), ""],
    ["window closed → program ended", ms(base.closeMs), ms(held.closeMs), ratio(base.closeMs, held.closeMs), "≤ 200 ms"],
    ["window closed → its whole tree ended", ms(base.treeMs), ms(held.treeMs), ratio(base.treeMs, held.treeMs), ""],
  ];
  const widths = table[0].map((_, c) => Math.max(...table.map((row) => row[c].length)));
  for (const row of table) console.log(row.map((cell, c) => cell.padEnd(widths[c])).join("  ").trimEnd());
  console.log(
    `\nHow it is counted: from the return to the monitoring view, for ${watchSeconds} s, the processor gauge's ` +
      `aria-valuenow and the temperature line's text are sampled every 250 ms; a second counts when a sample ` +
      `in it differs from the one before, a stand-still is the time between two such changes (or the watch's ` +
      `start or end). The page asks the temperature every fifth beat, so the line is due to change once in 5 s. ` +
      `Three processor burners (each busy 0, ¼, ½, ¾, all of a second in turn) make the gauge move and the machine tree's ` +
      `temperature rises one degree a second, so a figure left standing is a figure not updated. ` +
      `end_process is asked at 4 s for a \`sleep 600\` of the script's own (${held.victimEnded ? "it ended" : "it did not end"} ` +
      `in the stuck run, ${base.victimEnded ? "ended" : "did not end"} in the baseline), get_board_name at 5 s. ` +
      `The window is closed ${held.closingAt.toFixed(1)} s after the stuck process armed` +
      `${held.releasedEarly ? " (the hold had already ended: the close is not one under a stuck read)" : ", with the read still held"}; ` +
      `the program's end is timed up to 10 s ("none": it had not ended by then).`,
  );
  const processors = readFileSync("/proc/stat", "utf8").split("\n").filter((l) => /^cpu\d/.test(l)).length;
  console.log(`machine: ${processors} processors, load average ${base.load} after the baseline, ${held.load} after the stuck run ` +
    `(a machine busy to the full shows a still gauge at 100)`);
  console.log(`gauge: ${base.gaugeValues} distinct values in the baseline, ${held.gaugeValues} in the stuck run; ` +
    `temperature line at the end: "${base.lastLine}" / "${held.lastLine}"`);
} finally {
  stopTemperatures();
  endChildren();
}
