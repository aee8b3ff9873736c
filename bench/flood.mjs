// What bench/flood.sh measures, in the program's own page over WebDriver.
// Run by bench/flood.sh (ORBEL_BINARY, ORBEL_WEBDRIVER, ORBEL_WEBDRIVER_PID,
// ORBEL_PROBE, ORBEL_MESSAGES, ORBEL_HELD).
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { promisify } from "node:util";

import { startSession } from "../ui/e2e/webdriver.mjs";
import { programTree } from "./proc_tree.mjs";

const messages = Number(process.env.ORBEL_MESSAGES ?? 100000);
const held = process.env.ORBEL_HELD ?? "";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = promisify(execFile);


// PSS of the tree, MB.
function treePss(tree) {
  return Object.values(pssByProcess(tree)).reduce((a, b) => a + b, 0);
}

// PSS by process name, MB.
function pssByProcess(tree) {
  const by = {};
  for (const pid of tree) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (m) by[name] = (by[name] ?? 0) + Number(m[1]) / 1024;
    } catch {
      // gone
    }
  }
  return by;
}

const show = (by) => Object.entries(by).map(([name, mb]) => `${name} ${mb.toFixed(1)}`).join(", ");

// Posts `count` messages at once through the page's own bridge and resolves
// when every one is answered: half cycle through commands the page sends
// (which share a waiting run), half are distinct unknown names (which fill
// the worker's bound). Ids lie above the page's own (32-bit) ones.
const FLOOD = `
  const [count, done] = arguments;
  const base = 2 ** 40;
  const commands = [
    ["plugin:system-info|cpu_info", {}], ["plugin:system-info|total_memory", {}],
    ["plugin:system-info|top_processes", {count: 5}], ["get_cpu_temperature", {}], ["cpu_readings", {}],
  ];
  let answered = 0, ok = 0, busy = 0, failed = 0;
  const start = performance.now();
  const finish = () => {
    if (answered === count) done({answered, ok, busy, failed, ms: Math.round(performance.now() - start)});
  };
  for (let i = 0; i < count; i++) {
    const callback = base + 2 * i, error = callback + 1;
    const forget = () => { delete window["_" + callback]; delete window["_" + error]; };
    window["_" + callback] = () => { forget(); answered++; ok++; finish(); };
    window["_" + error] = (why) => {
      forget(); answered++;
      if (String(why).startsWith("the host is busy")) busy++; else failed++;
      finish();
    };
    const [cmd, args] = i % 2 ? commands[(i >> 1) % commands.length] : ["flood_" + i, {}];
    window.__orbelPost({cmd, callback, error, ...args});
  }
  setTimeout(() => done({answered, ok, busy, failed, ms: -1}), 170000);
`;

// Samples every figure the view shows (each [aria-valuenow] and the live
// texts) every 250 ms for `ms`, posting `held` (held by the test build) at 1 s.
const WATCH = `
  const [ms, held, done] = arguments;
  const figures = () => [...document.querySelectorAll("[aria-valuenow], [aria-valuetext]")]
    .map((e) => e.getAttribute("aria-valuenow") ?? e.getAttribute("aria-valuetext"));
  const samples = [];
  const asked = [];  // a cpu_info of our own each second: when asked, when answered
  let heldAnswered = -1;
  const start = performance.now();
  let tick = 0;
  const timer = setInterval(() => {
    const at = performance.now() - start;
    samples.push({at: Math.round(at), figures: figures()});
    if (tick++ % 4 === 0) {
      const entry = {at: Math.round(at), answered: -1};
      asked.push(entry);
      const callback = 2 ** 43 + 2 * tick, error = callback + 1;
      const answer = () => { entry.answered = Math.round(performance.now() - start); };
      window["_" + callback] = answer; window["_" + error] = answer;
      window.__orbelPost({cmd: "plugin:system-info|cpu_info", callback, error});
    }
    if (at >= ms) { clearInterval(timer); done({samples, heldAnswered, asked}); }
  }, 250);
  setTimeout(() => {
    const callback = 2 ** 41, error = callback + 1;
    const answer = () => { heldAnswered = Math.round(performance.now() - start); };
    window["_" + callback] = answer; window["_" + error] = answer;
    window.__orbelPost({cmd: "plugin:system-info|" + held, callback, error});
  }, 1000);
`;

const BIG_NAME = `
  const [mib, done] = arguments;
  const cmd = "x".repeat(mib * 1024 * 1024);
  const callback = 2 ** 42, error = callback + 1;
  const start = performance.now();
  const answer = (value) => done({ms: Math.round(performance.now() - start), bytes: JSON.stringify(value).length});
  window["_" + callback] = answer; window["_" + error] = answer;
  window.__orbelPost({cmd, callback, error});
`;

const session = await startSession(process.env.ORBEL_WEBDRIVER, process.env.ORBEL_BINARY, ["--automation"]);
try {
  await session.setTimeouts({ script: 200000 });
  await sleep(8000);
  const { program, tree } = programTree();
  const before = treePss(tree);
  const beforeBy = pssByProcess(tree);

  // 1. The flood, with the main thread watched throughout.
  const probe = run(process.env.ORBEL_PROBE, ["runs", String(program), "40"]);
  const flood = await session.executeAsync(FLOOD, [messages]);
  const [longest, busy] = (await probe).stdout.trim().split(" ");
  console.log(`flood: ${flood.answered} of ${messages} answered in ${flood.ms} ms ` +
    `(${flood.ok} answers, ${flood.busy} "busy", ${flood.failed} other errors)`);
  console.log(`flood: main thread's longest run over 40 s from the start: ${longest} ms (busy ${busy} %)`);
  const rightAfter = treePss(programTree().tree);
  await sleep(60000);
  const after = treePss(programTree().tree);
  console.log(`flood: tree PSS ${before.toFixed(1)} MB before, ${rightAfter.toFixed(1)} MB when answered, ` +
    `${after.toFixed(1)} MB a minute later (${(((after - before) / before) * 100).toFixed(1)} %)`);
  console.log(`flood: by process, MB: before ${show(beforeBy)}; a minute later ${show(pssByProcess(programTree().tree))}`);

  // 2. One command held: the other figures go on.
  if (held) {
    const watched = await session.executeAsync(WATCH, [14000, held]);
    const { samples } = watched;
    const changedSeconds = new Set();
    for (let i = 1; i < samples.length; i++) {
      if (JSON.stringify(samples[i].figures) !== JSON.stringify(samples[i - 1].figures)) {
        changedSeconds.add(Math.floor(samples[i].at / 1000));
      }
    }
    const holdSeconds = [];
    for (let s = 2; s <= 10; s++) holdSeconds.push(s);
    const updated = holdSeconds.filter((s) => changedSeconds.has(s)).length;
    // The largest step of each numeric figure, before and after the release.
    const release = watched.heldAnswered;
    const steps = (from, to) => {
      let largest = 0;
      for (let i = 1; i < samples.length; i++) {
        if (samples[i].at < from || samples[i].at > to) continue;
        samples[i].figures.forEach((v, k) => {
          const a = Number(v), b = Number(samples[i - 1].figures[k]);
          if (Number.isFinite(a) && Number.isFinite(b) && a <= 100 && b <= 100) largest = Math.max(largest, Math.abs(a - b));
        });
      }
      return largest;
    };
    console.log(`held ${held} 10 s: answered at ${release} ms; figures changed in ${updated} of the ` +
      `${holdSeconds.length} seconds it was held`);
    const during = watched.asked.filter((a) => a.at >= 1500 && a.at <= 10500);
    const waits = during.map((a) => (a.answered < 0 ? Infinity : a.answered - a.at));
    console.log(`held: a cpu_info asked each second while held was answered within ` +
      `${Math.max(...waits)} ms at worst (${during.filter((a) => a.answered >= 0).length} of ${during.length} answered)`);
    console.log(`held: largest step of a percent figure: ${steps(0, release).toFixed(1)} before the release, ` +
      `${steps(release, release + 3000).toFixed(1)} in the 3 s after it`);
  }

  // 3. A 50 MiB command name.
  const probeBig = run(process.env.ORBEL_PROBE, ["runs", String(program), "20"]);
  const big = await session.executeAsync(BIG_NAME, [50]);
  const [bigLongest] = (await probeBig).stdout.trim().split(" ");
  console.log(`50 MiB name: answered in ${big.ms} ms, answer ${big.bytes} bytes; main thread's longest run ${bigLongest} ms`);
} finally {
  await session.end();
}
