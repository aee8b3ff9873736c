// The process view in the real program with this machine's processes: a sleeping
// process this test starts is found by the search, stopped through the question,
// and leaves the list.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { painted, programWindows, saveScreenshot, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const tag = Math.random().toString(36).slice(2, 8);
// A name no other process has: /bin/sleep under a link of its own.
const SLEEPER = `orbel-e2e-sleeper-${tag}`;
const LONG = `${SLEEPER}-with-a-name-far-too-long-for-its-column-and-then-some`;

// What the view shows, by structure and text (class names are scoped per build).
const READ_VIEW = `
  const grid = document.querySelector("[role=grid]");
  if (!grid) return null;
  const rows = [...grid.querySelectorAll("[role=row][aria-rowindex]")].filter((r) => r.getAttribute("aria-rowindex") !== "1");
  const view = grid.parentElement;
  return {
    heading: view.querySelector("h2")?.textContent,
    count: view.querySelector("p")?.textContent,
    headers: [...grid.querySelectorAll("[role=columnheader]")].map((h) => [h.textContent.replace(/[↓↑]/, ""), h.getAttribute("aria-sort")]),
    rowcount: grid.getAttribute("aria-rowcount"),
    rows: rows.map((r) => ({ cells: [...r.children].map((c) => c.textContent), selected: r.getAttribute("aria-selected") === "true",
                            title: r.firstElementChild.title })),
    status: view.querySelector("[role=status]")?.textContent,
    buttons: [...view.querySelectorAll(":scope > div > button")].map((b) => [b.textContent, b.disabled]),
    dialog: (() => {
      const d = document.querySelector("[role=dialog]");
      return d && { modal: d.getAttribute("aria-modal"), name: document.getElementById(d.getAttribute("aria-labelledby"))?.textContent,
                    focused: d.contains(document.activeElement) ? document.activeElement.textContent : null };
    })(),
    focused: document.activeElement?.getAttribute("role") === "row" ? document.activeElement.children[1].textContent : null,
    // Anything laid out past its box: a cut that is not an ellipsis, or a page wider than the window.
    overflow: document.documentElement.scrollWidth > innerWidth ||
      [...view.querySelectorAll("h2, p, button, input")].some((el) => el.getBoundingClientRect().right > innerWidth),
  };
`;

describe("the process view under WebDriver", () => {
  let session;
  let window;
  const folder = mkdtempSync(join(tmpdir(), "orbel-e2e-processes-"));
  const children = new Set();

  function startSleeper(name) {
    const link = join(folder, name);
    symlinkSync("/bin/sleep", link);
    const child = spawn(link, ["600"], { stdio: "ignore" });
    children.add(child);
    child.exited = new Promise((resolve) => child.on("exit", (code, signal) => (children.delete(child), resolve(signal))));
    return child;
  }

  const read = () => session.execute(READ_VIEW);
  const run = (script, args = []) => session.execute(script, args);
  const clickText = (selector, text) =>
    run(`[...document.querySelectorAll(arguments[0])].find((el) => el.textContent.trim() === arguments[1]).click();`, [selector, text]);

  const searchText = () => run(`return document.querySelector("input[type=search]").value;`);
  async function search(text) {
    await run(`const i = document.querySelector("input[type=search]"); i.focus(); i.select();`);
    // Typed into the window by the X server, as a person would.
    await xdotool("windowfocus", "--sync", window);
    await xdotool("type", "--delay", "15", text);
    try {
      await waitFor(async () => (await searchText()) === text, 3000, "the typed search");
    } catch {
      // Some X setups drop synthetic keys sent to a window: the text goes in as input events.
      await run(`const i = document.querySelector("input[type=search]");
        i.value = arguments[0]; i.dispatchEvent(new Event("input", { bubbles: true }));`, [text]);
    }
  }

  const shot = async (name) => saveScreenshot(name, await windowScreenshot(window));

  before(async () => {
    session = await startProgramSession();
    await waitFor(() => run("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    [window] = await programWindows();
  });

  after(async () => {
    for (const child of children) child.kill("SIGKILL");
    await session?.end();
    rmSync(folder, { recursive: true, force: true });
  });

  test("opens on every process, busiest first, without spilling out of the window", async () => {
    await clickText("#root li", "Procesos");
    const view = await waitFor(async () => {
      const v = await read();
      return v && v.rows.length > 3 ? v : null;
    }, 10000, "the process rows");
    assert.equal(view.heading, "Procesos");
    assert.match(view.count, /^\d+ procesos$/);
    assert.equal(view.rowcount, String(Number(view.count.split(" ")[0]) + 1));
    assert.deepEqual(view.headers, [
      ["Nombre", null], ["PID", null], ["Usuario", null], ["Prioridad", null], ["CPU", "descending"],
      ["GPU", null], ["RAM", null], ["Lectura", null], ["Escritura", null],
    ]);
    for (const { cells } of view.rows) {
      assert.match(cells[1], /^\d+$/);
      assert.match(cells[3], /^(-?\d+|N\/A)$/);
      assert.match(cells[4], /^\d+%$/);
      assert.match(cells[6], /^\d+MB$/);
      assert.match(cells[7], /^(\d+KB\/s|N\/A)$/);
    }
    assert.deepEqual(view.buttons, [["Árbol", false], ["Aplicaciones", false], ["Prioridad", true], ["Finalizar", true], ["Forzar cierre", true]]);
    assert.equal(view.overflow, false);
    await painted(session);
    await shot("processes-view.png");
  });

  test("finds the sleeping process by its name, asks before stopping it, and sees it leave", async () => {
    const sleeper = startSleeper(SLEEPER);
    const long = startSleeper(LONG);
    const pid = String(sleeper.pid);

    // Both sleepers match their common part; the long name ends in an ellipsis with the whole in its title.
    await search(SLEEPER);
    const both = await waitFor(async () => {
      const v = await read();
      return v?.rows.length === 2 ? v : null;
    }, 10000, "both sleepers in the list");
    assert.equal(both.count, "2 procesos");
    const longRow = both.rows.find((r) => r.cells[1] === String(long.pid));
    assert.ok(longRow.title.includes(LONG), longRow.title);
    assert.equal(both.overflow, false);
    await painted(session);
    await shot("processes-long-name.png");

    const name = both.rows.find((r) => r.cells[1] === pid).cells[0];

    // Choosing the row enables the buttons; Finalizar asks first.
    await run(`[...document.querySelectorAll("[role=row]")].find((r) => r.children[1]?.textContent === arguments[0]).click();`, [pid]);
    let view = await waitFor(async () => {
      const v = await read();
      return v.buttons.every(([, disabled]) => !disabled) ? v : null;
    }, 5000, "the buttons to be enabled");
    assert.ok(view.rows.find((r) => r.cells[1] === pid).selected);
    await clickText("button", "Finalizar");
    view = await waitFor(async () => (await read()).dialog, 5000, "the question");
    assert.deepEqual(view, { modal: "true", name: `¿Finalizar «${name}» (PID ${pid})?`, focused: "Cancelar" });
    await painted(session);
    await shot("processes-question.png");
    await clickText("[role=dialog] button", "Finalizar");

    assert.equal(await sleeper.exited, "SIGTERM");
    view = await waitFor(async () => {
      const v = await read();
      return v.rows.every((r) => r.cells[1] !== pid) ? v : null;
    }, 10000, "the stopped process to leave the list");
    assert.equal(view.dialog, null);
    assert.equal(view.status, `Se pidió a «${name}» (PID ${pid}) que finalice`);
    assert.ok(children.has(long), "the other sleeper still runs");
  });

  test("a process gone meanwhile is refused with the host's text", async () => {
    const sleeper = startSleeper(`${SLEEPER}-b`);
    const pid = String(sleeper.pid);
    await search(`${SLEEPER}-b`);
    await waitFor(async () => (await read())?.rows.some((r) => r.cells[1] === pid), 10000, "the second sleeper");
    await run(`[...document.querySelectorAll("[role=row]")].find((r) => r.children[1]?.textContent === arguments[0]).click();`, [pid]);
    await clickText("button", "Forzar cierre");
    const { dialog } = await waitFor(async () => {
      const v = await read();
      return v.dialog ? v : null;
    }, 5000, "the question");
    assert.match(dialog.name, new RegExp(`^¿Forzar el cierre de «.+» \\(PID ${pid}\\)\\?$`));
    sleeper.kill("SIGKILL");
    await sleeper.exited;
    const before = (await read()).status;
    await clickText("[role=dialog] button", "Forzar cierre");
    // The line still holds the last test's outcome until this one's comes.
    const view = await waitFor(async () => {
      const v = await read();
      return v.status !== before ? v : null;
    }, 5000, "the outcome");
    assert.equal(view.status, "El proceso ya terminó");
  });
});
