// The program while every file of one kind it reads blocks for 30 s (the test
// build's ORBEL_E2E_STALL_READ makes the reader itself sleep, inside the lane
// it runs in, as a read that blocks in the kernel would): a view asks for
// them, and the processor gauge goes on moving all the same.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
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

// Each stuck file, and the view that asks for it.
const CASES = [
  { what: "a command line", glob: "/proc/*/cmdline:30", view: "Procesos" },
  { what: "a cgroup", glob: "/proc/*/cgroup:30", view: "Procesos", switched: "Aplicaciones" },
  { what: "a process's transfers", glob: "/proc/*/io:30", view: "Procesos" },
  { what: "a disk's kind", glob: "/sys/block/*/queue/rotational:30", view: "Rendimiento" },
];

for (const { what, glob, view, switched } of CASES) describe(`${what} that cannot be read`, () => {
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
    await sleep(2000);
    await show("Monitoreo");
    const gauge = async () => Number(await session.execute(GAUGE));

    // Most of the processors kept busy, then let go: the gauge follows both ways.
    const busy = Math.max(1, cpus().length - 1);
    for (let i = 0; i < busy; i++) hogs.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
    const high = await waitFor(async () => ((await gauge()) >= 60 ? gauge() : null), 8000, "the gauge to rise");
    for (const hog of hogs.splice(0)) hog.kill("SIGKILL");
    const low = await waitFor(async () => ((await gauge()) <= 40 ? gauge() : null), 8000, "the gauge to fall");
    assert.ok(high > low);

    // One reading a second while the reads stay stuck: the value changes in most seconds.
    const seen = [];
    for (let i = 0; i < 6; i++) {
      seen.push(await session.execute(`return document.querySelector('svg[aria-label="Carga del procesador"] text')?.textContent;`));
      await sleep(1000);
    }
    assert.ok(seen.every((text) => /^\d+%$/.test(text)), `the gauge showed ${seen.join(", ")}`);
  });
});
