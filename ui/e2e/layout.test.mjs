// Every view fits its window: at the first size (900 × 650) and at the window's
// smallest, no table row or reading takes a second line, and nothing is cut off
// or spills out of its box. The views are those the navigation lists, whatever
// they are. The page runs in a same-origin frame over the window, talking to the
// real host, except that every process name in an answer is made long, so the
// tables are full of names wider than their column. Each view at each size
// leaves a screenshot.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { FAULTS, FORWARD, LONG } from "./fit.mjs";
import { openPageFrame, painted, programWindows, saveScreenshot, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const run = promisify(execFile);
const FRAME = `const w = document.querySelector("#e2e-frame").contentWindow;`;
// The navigation's tabs, one a view (a view may hold tabs of its own).
const VIEW_TABS = `"#root [aria-label=Vistas] > [role=tab]"`;

describe("every view fits its window", () => {
  let session;
  let window;

  before(async () => {
    session = await startProgramSession();
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    [window] = await programWindows();
    await openPageFrame(session, FORWARD);
    await waitFor(() => session.execute(`${FRAME} return w.document.querySelectorAll("#root [role=tab]").length > 0`), 15000, "the page in the frame");
  });

  after(async () => {
    await session?.end();
  });

  // Once the page has the window's new size.
  async function resized(width, height) {
    await waitFor(
      () => session.execute("return innerWidth === arguments[0] && innerHeight === arguments[1]", [Number(width), Number(height)]),
      5000,
      `the page at ${width} × ${height}`,
    );
  }

  // The frame over the whole window, at the window's size.
  async function fitFrame() {
    const [width, height] = await session.execute(`
      const f = document.querySelector("#e2e-frame");
      f.style.cssText = "position:fixed;left:0;top:0;border:0;z-index:10;width:" + innerWidth + "px;height:" + innerHeight + "px";
      return [innerWidth, innerHeight];`);
    await waitFor(() => session.execute(`${FRAME} return w.innerWidth === arguments[0] && w.innerHeight === arguments[1]`, [width, height]), 5000, "the frame's size");
    return [width, height];
  }

  // Each view the navigation lists, shown in turn, with its figures of a few beats.
  async function checkEveryView(size) {
    const tabs = await session.execute(`${FRAME} return [...w.document.querySelectorAll(${VIEW_TABS})].map((t) => t.textContent.trim())`);
    assert.ok(tabs.length >= 2, `the navigation lists ${tabs}`);
    const faults = {};
    for (const [i, tab] of tabs.entries()) {
      const shownAt = await session.execute(`${FRAME} w.document.querySelectorAll(${VIEW_TABS})[arguments[0]].click(); return w.Date.now();`, [i]);
      await waitFor(
        () => session.execute(`${FRAME} return w.document.querySelectorAll(${VIEW_TABS})[arguments[0]].getAttribute("aria-selected") === "true"`, [i]),
        5000,
        `the ${tab} view`,
      );
      // The beats that fill tables and readings (a rate needs two): answers in
      // three seconds since the view showed (the specifications view asks
      // only its temperature, every fifth second).
      await waitFor(
        () => session.execute(`${FRAME} return new Set(w.__answeredAt.filter((t) => t > arguments[0]).map((t) => Math.floor(t / 1000))).size >= 3`, [shownAt]),
        20000,
        `three seconds of answers in the ${tab} view`,
      );
      await painted(session);
      const found = await session.execute(FAULTS);
      if (found.length) faults[tab] = found;
      saveScreenshot(`layout-${size}-${tab.toLowerCase()}.png`, await windowScreenshot(window));
    }
    return faults;
  }

  test("at 900 × 650, the first size", async () => {
    assert.deepEqual(await fitFrame(), [900, 650]);
    // The monitoring view's table holds its rows, so their names are checked too.
    await waitFor(
      () => session.execute(`${FRAME} return w.document.querySelectorAll("#root table tbody tr").length === 3`),
      15000,
      "the monitoring view's table to hold its three processes",
    );
    assert.deepEqual(await checkEveryView("900x650"), {});
  });

  test("at the window's smallest size", async () => {
    // The smallest size the window declares to the window manager (there is none under
    // this display to hold it there, so the test sets it).
    const { stdout } = await run("xprop", ["-id", window, "WM_NORMAL_HINTS"]);
    const declared = /minimum size: (\d+) by (\d+)/.exec(stdout);
    assert.ok(declared, `the window declares no smallest size, so it shrinks until nothing fits: ${stdout}`);
    await xdotool("windowsize", window, declared[1], declared[2]);
    await resized(declared[1], declared[2]);
    const [width, height] = await fitFrame();
    assert.deepEqual([width, height], [Number(declared[1]), Number(declared[2])]);
    assert.deepEqual(await checkEveryView(`${width}x${height}`), {});
  });

  test("the process table was full of names wider than their column", async () => {
    await xdotool("windowsize", window, "900", "650");
    await resized(900, 650);
    await fitFrame();
    await session.execute(`${FRAME} [...w.document.querySelectorAll("#root [role=tab]")][0].click();`);
    const rows = await waitFor(
      () =>
        session.execute(`${FRAME}
          const cells = [...w.document.querySelectorAll("#root table tbody tr > :first-child")];
          return cells.length === 3 ? cells.map((c) => ({ title: c.title, cut: c.scrollWidth > c.clientWidth })) : null;`),
      10000,
      "three process rows",
    );
    for (const row of rows) {
      assert.ok(row.title.endsWith(LONG), row.title);
      assert.ok(row.cut, `${row.title} fits its column: the test shows no long name`);
    }
  });
});
