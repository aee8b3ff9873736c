// The performance view in the real program: full at once with the history the
// host kept while another view was shown, a new second each second, the
// summaries a screen reader reads, the switches, and a layout that fits the
// window and the window's smallest size. On this machine and on a fixture
// machine with a graphics adapter and a temperature sensor, whose figures the
// host's history takes from the tree ORBEL_E2E_MACHINE_ROOT names. Each leaves
// screenshots.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";

import { binary, binaryWithEnv, programWindows, saveScreenshot, sleep, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const run = promisify(execFile);
const FIXTURES = resolve(import.meta.dirname, "../../tests/fixtures");
// The narrowest window the view is laid out for: the navigation column and one graph.
const NARROW = [600, 420];
const TITLES = ["Procesador", "Memoria", "Red", "Disco", "Tarjeta gráfica", "Temperatura"];

// One figure as the view writes it.
const PERCENT = String.raw`\d+%`;
const GB = String.raw`\d+\.\dGB`;
const RATE = String.raw`\d+(KB/s|\.\dMB/s)`;
const CELSIUS = String.raw`-?\d+°C`;
const NA = "N/A";
const summaryOf = (figure) => `${figure}, entre ${figure} y ${figure}`;

// What each graph's text must read on a machine, as regular expressions.
function expectedSummaries({ gpu, temperature }) {
  const minute = " en el último minuto";
  return {
    Procesador: `^Procesador: ${summaryOf(PERCENT)}${minute}$`,
    // No swap reads N/A.
    Memoria: `^Memoria: RAM ${summaryOf(GB)}; Intercambio (${summaryOf(GB)}|N/A)${minute}$`,
    Red: `^Red: Recibido ${summaryOf(RATE)}; Enviado ${summaryOf(RATE)}${minute}$`,
    Disco: `^Disco: Lectura ${summaryOf(RATE)}; Escritura ${summaryOf(RATE)}${minute}$`,
    "Tarjeta gráfica": gpu
      ? `^Tarjeta gráfica: Carga ${summaryOf(gpu.load)}; Memoria ${summaryOf(gpu.memory)}${minute}$`
      : `^Tarjeta gráfica: Carga N/A; Memoria N/A$`,
    Temperatura: temperature ? `^Temperatura: ${summaryOf(temperature)}${minute}$` : "^Temperatura: N/A$",
  };
}

// The machines: this one (whatever it has, asked of orbel-info) and a fixture
// desktop whose adapter reads 37 % with 1234567168 bytes in use and whose
// processor reads 62 °C, steady, since the tree does not move.
const orbelInfo = join(dirname(binary), "orbel-info");
async function hostAnswer(command, args = []) {
  try {
    const { stdout } = await run(orbelInfo, [command, ...args], { timeout: 20000 });
    return { ok: true, value: JSON.parse(stdout) };
  } catch (failure) {
    if (failure.code === 1) return { ok: false, value: JSON.parse(failure.stdout) };
    throw failure;
  }
}

async function thisMachine() {
  const [adapters, temperature] = await Promise.all([hostAnswer("gpu_info"), hostAnswer("get_cpu_temperature")]);
  const primary = adapters.ok ? adapters.value.find((a) => a.primary) : undefined;
  return {
    name: "this-machine",
    env: null,
    // Live figures move: only their forms are fixed.
    gpu: primary ? { load: primary.load === null ? NA : PERCENT, memory: primary.memory_used === null ? NA : GB } : null,
    temperature: temperature.ok && typeof temperature.value === "number" ? CELSIUS : null,
  };
}

const AMD_DESKTOP = {
  name: "amd-desktop",
  env: join(FIXTURES, "amd-desktop"),
  gpu: { load: "37%", memory: "1\\.1GB" },
  temperature: "62°C",
};

// Everything the checks read, by structure and text (class names are scoped per build).
const READ_VIEW = `
  const sections = [...document.querySelectorAll("#root section")];
  const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
  const lines = (el) => {
    const style = getComputedStyle(el);
    return Math.round(el.getBoundingClientRect().height / parseFloat(style.lineHeight || "0"));
  };
  return {
    selected: document.querySelector("#root li[aria-selected=true]")?.textContent.trim(),
    heading: document.querySelector("#root h2")?.textContent,
    spans: [...document.querySelectorAll("#root h2 ~ div button")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
    viewport: [innerWidth, innerHeight],
    page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    graphs: sections.map((s) => {
      const svg = s.querySelector("svg[role=img]");
      return {
        title: s.querySelector("h3").textContent,
        named: document.getElementById(s.getAttribute("aria-labelledby"))?.textContent,
        summary: svg.getAttribute("aria-label"),
        legend: [...s.querySelectorAll("li")].map((li) => li.textContent.replace(/\\s+/g, " ").trim()),
        legendLines: [...s.querySelectorAll("li")].map(lines),
        axis: [...s.querySelectorAll("svg[role=img]")].length &&
          [...svg.parentElement.parentElement.children].filter((c) => c !== svg.parentElement).map((c) => [...c.children].map((l) => l.textContent)),
        paths: [...svg.querySelectorAll("path")].map((p) => p.getAttribute("d") ?? ""),
        missing: s.querySelector("p")?.textContent ?? null,
        card: box(s),
        plot: box(svg),
        overflowing: [s, ...s.querySelectorAll("*")].filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow !== "hidden" && el.tagName !== "svg").map((el) => el.tagName),
        contentRight: Math.max(...[...s.querySelectorAll("h3, li, button, span")].map((el) => el.getBoundingClientRect().right)),
      };
    }),
  };`;

const CLICK_TAB = `[...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === arguments[0]).click();`;
const CLICK_BUTTON = `[...document.querySelectorAll("#root button")].find((b) => b.textContent.trim() === arguments[0]).click();`;

// The oldest second a line reaches, in seconds before the newest, over a minute
// drawn 600 units wide (path.ts): 10 units a second.
function secondsDrawn(d) {
  const xs = [...d.matchAll(/[ML](-?[\d.]+) /g)].map((m) => Number(m[1]));
  return xs.length ? (600 - Math.min(...xs)) / 10 : 0;
}

async function open(machine, t) {
  let path = binary;
  if (machine.env) {
    const wrapper = binaryWithEnv("ORBEL_E2E_MACHINE_ROOT", machine.env);
    t.after(() => wrapper.remove());
    path = wrapper.path;
  }
  const session = await startProgramSession(path);
  t.after(() => session.end());
  return session;
}

function checkLayout(shown, where) {
  const [width] = shown.viewport;
  assert.ok(shown.page[0] <= width, `${where}: the page is ${shown.page[0]} px wide in a ${width} px window`);
  for (const graph of shown.graphs) {
    assert.deepEqual(graph.overflowing, [], `${where}: ${graph.title} has content wider than its box`);
    assert.ok(graph.legendLines.every((n) => n === 1), `${where}: ${graph.title}'s figures wrap: ${graph.legendLines}`);
    assert.ok(graph.contentRight <= graph.card[2] + 0.5, `${where}: ${graph.title}'s content passes its panel`);
    assert.ok(graph.plot[2] <= graph.card[2] && graph.plot[2] - graph.plot[0] > 100, `${where}: ${graph.title}'s plot ${graph.plot}`);
  }
}

describe("the performance view", () => {
  for (const machineOf of [thisMachine, async () => AMD_DESKTOP]) {
    test(`on ${machineOf === thisMachine ? "this machine" : AMD_DESKTOP.name}`, async (t) => {
      const machine = await machineOf();
      const session = await open(machine, t);
      // The host samples from start-up whatever the page shows: after a few
      // seconds on the monitoring view, the view opens with them all.
      await waitFor(async () => (await session.execute(`return document.querySelectorAll("#root li").length`)) >= 3, 10000, "the navigation");
      await sleep(6000);
      await session.execute(CLICK_TAB, ["Rendimiento"]);
      const first = await waitFor(async () => {
        const shown = await session.execute(READ_VIEW);
        return shown.graphs.length === 6 && shown.graphs[0].paths[0] ? shown : null;
      }, 5000, "the graphs");
      assert.equal(first.selected, "Rendimiento");
      assert.equal(first.heading, "Rendimiento");
      assert.deepEqual(first.graphs.map((g) => g.title), TITLES);
      assert.deepEqual(first.graphs.map((g) => g.named), TITLES, "each graph is named by its title");
      assert.ok(secondsDrawn(first.graphs[0].paths[0]) >= 4, `opened with ${secondsDrawn(first.graphs[0].paths[0])} s of history`);

      const expected = expectedSummaries(machine);
      let shown;
      try {
        shown = await waitFor(async () => {
          const s = await session.execute(READ_VIEW);
          return s.graphs.every((g) => new RegExp(expected[g.title]).test(g.summary)) ? s : null;
        }, 6000, "every summary to read as expected");
      } catch (error) {
        const s = await session.execute(READ_VIEW);
        error.message += `\n${s.graphs.map((g) => `${g.summary}\n  ~ ${expected[g.title]}`).join("\n")}`;
        throw error;
      }
      assert.deepEqual(shown.spans, [["1 min", "true"], ["10 min", "false"]]);
      // As WebKit gives them to assistive technology: a region named by its title
      // holding a picture that reads the summary.
      const regions = await session.computed("#root section");
      assert.deepEqual(regions, TITLES.map((title) => ["region", title]));
      const pictures = await session.computed("#root section svg[role=img]");
      assert.deepEqual(pictures.map(([role]) => role), TITLES.map(() => "image"));
      pictures.forEach(([, label], i) => assert.match(label, new RegExp(`^${TITLES[i]}: `)));
      assert.deepEqual(await session.computed("#root h2 ~ div button"), [["button", "1 min"], ["button", "10 min"]]);

      // Summaries that say something true of the machine.
      const memory = shown.graphs[1];
      const totalGb = Number(/^MemTotal:\s+(\d+) kB/m.exec(readFileSync("/proc/meminfo", "utf8"))[1]) / 1024 ** 2;
      const ramNow = Number(/RAM (\d+\.\d)GB/.exec(memory.summary)[1]);
      assert.ok(ramNow > 0 && ramNow <= totalGb + 0.05, `RAM in use ${ramNow} GB of ${totalGb.toFixed(1)} GB`);
      const [low, high] = /entre (\d+)% y (\d+)%/.exec(shown.graphs[0].summary).slice(1).map(Number);
      assert.ok(low <= high && high <= 100, shown.graphs[0].summary);
      // Axes in their units, with a top at or above the figures.
      const [cpuAxis] = shown.graphs[0].axis;
      assert.deepEqual(cpuAxis, ["100%", "75%", "50%", "25%", "0%"]);
      assert.ok(shown.graphs[1].axis[0].every((l) => /GB$/.test(l)), `memory axis ${shown.graphs[1].axis[0]}`);
      assert.ok(shown.graphs[2].axis[0].every((l) => /(KB|MB)\/s$/.test(l)), `network axis ${shown.graphs[2].axis[0]}`);
      for (const graph of shown.graphs.slice(4)) {
        const has = graph.title === "Temperatura" ? machine.temperature : machine.gpu;
        if (has) assert.equal(graph.missing, null, `${graph.title} is drawn`);
        else {
          // N/A, with no line and no axis: never a flat zero.
          assert.equal(graph.missing, "N/A");
          assert.ok(graph.paths.every((d) => d === ""), `${graph.title} draws nothing`);
          assert.ok(graph.legend.every((l) => l.endsWith("N/A")), `${graph.title}: ${graph.legend}`);
        }
      }
      if (machine.gpu) {
        const gpu = shown.graphs[4];
        assert.ok(gpu.axis[0].at(-1) === "0%" && gpu.axis[1].at(-1) === "0GB", `the adapter's axes ${JSON.stringify(gpu.axis)}`);
      }
      checkLayout(shown, "900 × 650");
      await sleep(300);
      saveScreenshot(`performance-${machine.name}.png`, await session.screenshot());

      // A new second: the processor's line moves on.
      const before = shown.graphs[0].paths[0];
      await waitFor(async () => (await session.execute(READ_VIEW)).graphs[0].paths[0] !== before, 3000, "a new second");

      // Ten minutes, and every logical processor.
      await session.execute(CLICK_BUTTON, ["10 min"]);
      await session.execute(CLICK_BUTTON, ["Cada CPU"]);
      const wide = await session.execute(READ_VIEW);
      assert.deepEqual(wide.spans, [["1 min", "false"], ["10 min", "true"]]);
      assert.match(wide.graphs[0].summary, /en los últimos 10 minutos; cada procesador lógico ahora: \d+%/);
      assert.equal(wide.graphs[0].paths.length, 2);
      checkLayout(wide, "10 min");
      await sleep(300);
      saveScreenshot(`performance-${machine.name}-10min.png`, await session.screenshot());
      await session.execute("window.scrollTo(0, document.documentElement.scrollHeight)");
      await sleep(500);
      const [window] = await programWindows();
      saveScreenshot(`performance-${machine.name}-bottom.png`, await windowScreenshot(window));
      await session.execute("window.scrollTo(0, 0)");

      // A narrow window: the graphs take one column, nothing wraps or overflows.
      // (The window has no minimum size; it shrinks to a pixel, where nothing fits.)
      await xdotool("windowsize", window, NARROW[0], NARROW[1]);
      const narrow = await waitFor(async () => {
        const s = await session.execute(READ_VIEW);
        return s.viewport[0] <= NARROW[0] ? s : null;
      }, 5000, "the window to shrink");
      checkLayout(narrow, `${narrow.viewport.join(" × ")}`);
      const columns = new Set(narrow.graphs.map((g) => g.card[0]));
      assert.equal(columns.size, 1, "one column of graphs");
      await sleep(500);
      saveScreenshot(`performance-${machine.name}-narrow.png`, await windowScreenshot(window));
    });
  }
});
