// The monitoring view's graphics and processor panels with the figures of
// fixture machines (this machine has no display adapter to show): the test
// build answers the program's own commands from the tree named by
// ORBEL_E2E_MACHINE_ROOT, while the system-information plug-in keeps reading
// this machine. Each machine leaves a screenshot of the view.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";

import { binary, binaryWithEnv, saveScreenshot, settled, startProgramSession, waitFor } from "./program.mjs";

const run = promisify(execFile);
const FIXTURES = resolve(import.meta.dirname, "../../tests/fixtures");
const N_A = ["N/A", "0%"];

// What each machine's panels must show: [text, bar fill] per reading row.
// The processor's clock is this machine's (the plug-in's), so only its bar's
// scale, the fixture's maximum clock, is fixed here.
const MACHINES = [
  {
    machine: "amd-desktop",
    graphics: { gauge: "37%", arc: 0.37, rows: [["41°C", "41%"], ["2400MHz", "92%"], ["1200RPM", "36%"]] },
    // The processor fan has no maximum in this tree: the RPM with an empty bar.
    processor: { temperature: ["62°C", "62%"], maxClock: 4850, fan: ["1150RPM", "0%"] },
  },
  {
    machine: "intel-laptop",
    // i915 has no load file: the load is measured between two answers over
    // the DRM clients' busy time, which stands still in a tree.
    graphics: { gauge: "0%", arc: 0, rows: [N_A, ["300MHz", "26%"], N_A] },
    processor: { temperature: ["46°C", "46%"], maxClock: 4200, fan: N_A },
  },
  {
    machine: "no-gpu",
    // No adapter and no temperature sensor: N/A with empty bars and arc.
    graphics: { gauge: "N/A", arc: 0, rows: [N_A, N_A, N_A] },
    processor: { temperature: N_A, maxClock: 3000, fan: N_A },
  },
];

// The tree's answers as orbel-info gives them, so the table above and the
// fixture cannot drift apart unnoticed.
async function treeAnswer(command, machine) {
  const args = [command, "--root", join(FIXTURES, machine)];
  try {
    const { stdout } = await run(join(dirname(binary), "orbel-info"), args, { timeout: 20000 });
    return JSON.parse(stdout);
  } catch (failure) {
    // An error answer (exit 1), such as a machine without a temperature sensor.
    if (failure.code === 1) return { error: JSON.parse(failure.stdout) };
    throw failure;
  }
}

const whole = (value, unit) => (typeof value === "number" ? `${Math.round(value)}${unit}` : "N/A");

// The panel texts a single answer of the tree implies (the Intel load needs two).
async function impliedTexts(machine) {
  const [adapters, readings, temperature] = await Promise.all(
    ["gpu_info", "cpu_readings", "get_cpu_temperature"].map((command) => treeAnswer(command, machine)),
  );
  const adapter = adapters.find((a) => a.primary) ?? {};
  return {
    graphics: [whole(adapter.temperature, "°C"), whole(adapter.clock, "MHz"), whole(adapter.fan_speed, "RPM")],
    processor: { temperature: whole(temperature, "°C"), maxClock: readings.max_clock, fan: whole(readings.fan_speed, "RPM") },
    load: adapter.load,
  };
}

// Both panels by title: the gauge's text and arc (share of the circle drawn),
// and each reading row's name, text and bar fill.
const READ_PANELS = `
  const panel = (title) => {
    const box = [...document.querySelectorAll("#root h3")].find((h) => h.textContent === title)?.parentElement;
    if (!box) return null;
    const arc = box.querySelectorAll("svg path")[1];
    const rows = [...box.querySelectorAll("div[role=meter]")].map((bar) => {
      const [name, text] = [...bar.parentElement.querySelectorAll("p")].map((p) => p.textContent);
      return [name, text, bar.querySelector(":scope > div > div").style.width];
    });
    // The arc's circle has a radius of 46 in the gauge's 100 × 100 box.
    const drawn = 1 - parseFloat(arc.style.strokeDashoffset) / (2 * Math.PI * 46);
    return { gauge: box.querySelector("svg text")?.textContent, drawn, rows };
  };
  const table = document.querySelector("#root table");
  // Each reading row's name and reading as laid out: [name right edge, reading left edge, same line].
  const lines = [...document.querySelectorAll("#root div[role=meter]")].map((bar) => {
    const [name, reading] = [...bar.parentElement.querySelectorAll("p")].map((p) => p.getBoundingClientRect());
    return [bar.parentElement.querySelector("p").textContent, name.right, reading.left, reading.top < name.bottom];
  });
  return {
    width: [document.documentElement.scrollWidth, innerWidth],
    lines,
    graphics: panel("Tarjeta grafica"),
    processor: panel("Procesador"),
    processes: table ? [...table.querySelectorAll("tbody tr td:first-child")].map((td) => td.textContent) : [],
  };`;

function runningNames() {
  const names = new Set();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      names.add(comm ? comm[0].toUpperCase() + comm.slice(1) : comm);
    } catch {
      // gone meanwhile
    }
  }
  return names;
}

// The program started with the variable set.
async function openOn(machine, t) {
  const wrapper = binaryWithEnv("ORBEL_E2E_MACHINE_ROOT", join(FIXTURES, machine));
  t.after(() => wrapper.remove());
  const session = await startProgramSession(wrapper.path);
  t.after(() => session.end());
  return session;
}

describe("the monitoring view with a fixture machine's answers", () => {
  for (const { machine, graphics, processor } of MACHINES) {
    test(machine, async (t) => {
      const implied = await impliedTexts(machine);
      assert.deepEqual(
        graphics.rows.map(([text]) => text),
        implied.graphics,
        "the table's graphics texts are the tree's",
      );
      assert.deepEqual(
        { temperature: processor.temperature[0], maxClock: processor.maxClock, fan: processor.fan[0] },
        implied.processor,
        "the table's processor figures are the tree's",
      );
      if (typeof implied.load === "number") assert.equal(graphics.gauge, whole(implied.load, "%"));

      const session = await openOn(machine, t);
      let last;
      const expected = (p) =>
        p.graphics?.gauge === graphics.gauge &&
        JSON.stringify(p.graphics.rows.map(([, text, fill]) => [text, fill])) === JSON.stringify(graphics.rows) &&
        p.processor?.rows[0][1] === processor.temperature[0] &&
        p.processor.rows[2][1] === processor.fan[0] &&
        p.processes.length === 3;
      try {
        await waitFor(async () => expected((last = await session.execute(READ_PANELS))), 10000, `${machine}'s figures`);
      } catch (error) {
        error.message += `\nlast shown: ${JSON.stringify(last)}`;
        throw error;
      }
      // Bars and the arc may still be moving where animations are on.
      await settled(session);
      const shown = await session.execute(READ_PANELS);

      assert.deepEqual(shown.graphics.rows, [
        ["Temperatura", ...graphics.rows[0]],
        ["Reloj", ...graphics.rows[1]],
        ["Ventilador", ...graphics.rows[2]],
      ]);
      assert.equal(shown.graphics.gauge, graphics.gauge);
      assert.ok(Math.abs(shown.graphics.drawn - graphics.arc) < 0.01, `arc drawn: ${shown.graphics.drawn}`);

      const [temperature, clock, fan] = shown.processor.rows;
      assert.deepEqual(temperature, ["Temperatura", ...processor.temperature]);
      assert.deepEqual(fan, ["Ventilador", ...processor.fan]);
      // This machine's clock, measured against the fixture's maximum rather than a fixed scale.
      const mhz = /^(\d+)MHz$/.exec(clock[1]);
      if (mhz) assert.equal(clock[2], `${Math.min(100, Math.round((Number(mhz[1]) / processor.maxClock) * 100))}%`);
      else assert.deepEqual(clock, ["Reloj", ...N_A]);

      // Readings longer than the column beside the gauge (four-digit RPM) must
      // not push the panels past the window, nor run into their names.
      const [scrollWidth, windowWidth] = shown.width;
      assert.ok(scrollWidth <= windowWidth, `the view is ${scrollWidth} px wide in a ${windowWidth} px window`);
      for (const [name, nameRight, readingLeft, sameLine] of shown.lines) {
        if (sameLine) assert.ok(readingLeft - nameRight >= 4, `${name}: reading ${readingLeft - nameRight} px after the name`);
      }

      // The process table is still this machine's.
      const running = [...runningNames()];
      assert.ok(
        shown.processes.some((name) => running.some((comm) => name.startsWith(comm))),
        `a row names a running process: ${JSON.stringify(shown.processes)}`,
      );

      saveScreenshot(`monitor-${machine}.png`, await session.screenshot());
    });
  }
});
