// The program while every file of one kind it reads blocks for 30 s (the test
// build's ORBEL_E2E_STALL_READ makes the reader itself sleep, inside the lane
// it runs in, as a read that blocks in the kernel would): a view asks for
// them, and the processor gauge goes on moving all the same.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import { after, before, describe, test } from "node:test";

import { binaryWithEnv, sleep, startProgramSession, waitFor } from "./program.mjs";

const GAUGE = `return document.querySelector('svg[aria-label="Carga del procesador"]')?.getAttribute("aria-valuenow");`;
const CLICK = `
  const li = [...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === arguments[0]);
  li.click();
`;
const SELECTED = `return [...document.querySelectorAll("#root li")].find((l) => l.getAttribute("aria-selected") === "true")?.textContent.trim();`;

const SWITCH = `[...document.querySelectorAll("[role=switch]")].find((b) => b.textContent === arguments[0]).click();`;

// What shows once a view has asked for what it needs (and so the reads stick).
const PROCESS_ROWS = `return document.querySelectorAll(":is([role=grid], [role=treegrid]) [role=row]").length > 1;`;
const DEVICE_TABS = `return document.querySelectorAll("#root [role=tabpanel] [role=tablist] [role=tab]").length > 1;`;

// Each stuck file, and the view that asks for it.
const CASES = [
  { what: "a command line", glob: "/proc/*/cmdline:30", view: "Procesos", shown: PROCESS_ROWS },
  { what: "a cgroup", glob: "/proc/*/cgroup:30", view: "Procesos", switched: "Aplicaciones", shown: PROCESS_ROWS },
  { what: "a process's transfers", glob: "/proc/*/io:30", view: "Procesos", shown: PROCESS_ROWS },
  { what: "a disk's kind", glob: "/sys/block/*/queue/rotational:30", view: "Rendimiento", shown: DEVICE_TABS },
];

// The whole machine's busy share between two readings of /proc/stat, as the
// gauge counts it (idle and iowait are idle).
function processorTimes() {
  const fields = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1, 9).map(Number);
  return { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) };
}
const busyBetween = (a, b) => (b.total > a.total ? 100 * (1 - (b.idle - a.idle) / (b.total - a.total)) : 0);

for (const { what, glob, view, switched, shown } of CASES) describe(`${what} that cannot be read`, () => {
  let session;
  let wrapper;
  const hogs = [];

  before(async () => {
    wrapper = binaryWithEnv("ORBEL_E2E_STALL_READ", glob);
    session = await startProgramSession(wrapper.path);
    await waitFor(() => session.execute(GAUGE), 15000, "the processor gauge");
  });

  after(async () => {
    for (const hog of hogs) hog.kill("SIGKILL");
    await session?.end();
    wrapper?.remove();
  });

  const show = async (label) => {
    await session.execute(CLICK, [label]);
    await waitFor(async () => (await session.execute(SELECTED)) === label, 5000, `the ${label} view`);
  };

  test("holds back neither the gauge nor the views", async () => {
    // The view asks for the files: each read sticks.
    await show(view);
    if (switched) await session.execute(SWITCH, [switched]);
    await waitFor(() => session.execute(shown), 15000, `the ${view} view's figures`);
    await show("Monitoreo");
    const gauge = async () => Number(await session.execute(GAUGE));

    // The gauge beside the machine's own share over the same span: the gauge's
    // mean must follow it, whatever else loads the machine.
    const follows = async (what) => {
      const from = processorTimes();
      const seen = [];
      const end = Date.now() + 4000;
      while (Date.now() < end) {
        seen.push(await gauge());
        await sleep(250);
      }
      const machine = busyBetween(from, processorTimes());
      const mean = seen.reduce((a, b) => a + b, 0) / seen.length;
      assert.ok(Math.abs(mean - machine) <= 25, `${what}: the gauge read ${mean.toFixed(0)} % while the machine was ${machine.toFixed(0)} % busy`);
      return { mean, machine, peak: Math.max(...seen) };
    };
    const before = await follows("before");

    // Every processor kept busy: the gauge rises clearly above where it was
    // (to 90 % or more where it was already high), then follows the machine.
    for (let i = 0; i < cpus().length; i++) hogs.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
    const target = Math.min(before.mean + 25, 90);
    await waitFor(async () => (await gauge()) >= target, 15000, `the gauge to rise to ${target.toFixed(0)} %`);
    const busy = await follows("every processor busy");

    // Let go: the gauge falls clearly below its peak, unless other work keeps
    // the machine as busy as the burners did (a build beside the tests), and
    // either way follows the machine.
    for (const hog of hogs.splice(0)) hog.kill("SIGKILL");
    const peak = Math.max(busy.peak, await gauge());
    await waitFor(async () => {
      const from = processorTimes();
      const value = await gauge();
      if (value <= peak - 25) return true;
      await sleep(1000);
      return busyBetween(from, processorTimes()) >= peak - 15;
    }, 15000, "the gauge to fall");
    await follows("let go");

    // One reading a second while the reads stay stuck: a figure every time.
    const seen = [];
    for (let i = 0; i < 6; i++) {
      seen.push(await session.execute(`return document.querySelector('svg[aria-label="Carga del procesador"] text')?.textContent;`));
      await sleep(1000);
    }
    assert.ok(seen.every((text) => /^\d+%$/.test(text)), `the gauge showed ${seen.join(", ")}`);
  });
});
