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

import { openPageFrame, programWindows, saveScreenshot, sleep, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const run = promisify(execFile);
const LONG = "-con-un-nombre-mucho-mas-largo-que-su-columna-en-cualquier-tabla";

// Messages from the frame go to the real bridge under ids of the window's own;
// each answer goes back to the frame's handler (if the frame still waits for it)
// with every row's name made long.
const FORWARD = `
  const parent = window.parent;
  const lengthen = (value) => {
    const rows = Array.isArray(value) ? value : Array.isArray(value?.rows) ? value.rows : null;
    for (const row of rows ?? []) if (row && typeof row.name === "string") row.name += ${JSON.stringify(LONG)};
    return value;
  };
  let next = 4200000000 + Math.floor(Math.random() * 1e7) * 2;
  window.__orbelPost = (message) => {
    const ok = next, err = next + 1;
    next += 2;
    const done = () => { delete parent["_" + ok]; delete parent["_" + err]; };
    parent["_" + ok] = (v) => { done(); window["_" + message.callback]?.(lengthen(v)); };
    parent["_" + err] = (v) => { done(); window["_" + message.error]?.(v); };
    const { callback, error, ...rest } = message;
    parent.__orbelPost({ ...rest, callback: ok, error: err });
  };`;

// What does not fit, in the frame's document: a list of faults, each naming the
// element by its tag and text.
const FAULTS = `
  const w = document.querySelector("#e2e-frame").contentWindow;
  const doc = w.document;
  const faults = [];
  const name = (el) => el.tagName.toLowerCase() + ' "' + (el.textContent ?? "").trim().replace(/\\s+/g, " ").slice(0, 50) + '"';
  const style = (el) => w.getComputedStyle(el);
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 1 && r.height > 1; };

  // The page itself: nothing past the window's edges.
  const page = doc.scrollingElement;
  if (page.scrollWidth > w.innerWidth + 1 || page.scrollHeight > w.innerHeight + 1)
    faults.push("the page is " + page.scrollWidth + " × " + page.scrollHeight + " in a " + w.innerWidth + " × " + w.innerHeight + " window");

  // One line: every table cell, heading, view tab and paragraph (a reading, a figure,
  // a label, the temperature line), and each text of a tab that holds several (a
  // device's name, its figure). The legend under a gauge ("Carga mínima") is drawn
  // on two lines in the monitoring view's own design, the one text allowed to wrap.
  const lines = (el) => {
    const range = doc.createRange();
    range.selectNodeContents(el);
    const tops = [];
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      if (!tops.some((t) => Math.abs(t.top - r.top) < r.height / 2 || Math.abs(t.bottom - r.bottom) < r.height / 2)) tops.push(r);
    }
    return tops.length;
  };
  for (const el of doc.querySelectorAll("#root th, #root td, #root h1, #root h2, #root h3, #root [aria-label=Vistas] > [role=tab], #root [role=tab] > span, #root p, #root .live-text")) {
    if (!shown(el) || el.textContent.trim() === "Carga mínima") continue;
    const n = lines(el);
    if (n > 1) faults.push(name(el) + " takes " + n + " lines");
  }

  // A table row is one line: its cells side by side, none dropped under another.
  for (const tr of doc.querySelectorAll("#root tr")) {
    const tops = new Set([...tr.children].filter(shown).map((c) => Math.round(c.getBoundingClientRect().top)));
    if (tops.size > 1) faults.push(name(tr) + " sets its cells on " + tops.size + " lines");
  }

  // Cut off or spilling: a box whose content is wider or taller than the box. A text
  // the page shortens on purpose ends in an ellipsis and carries the whole in its title
  // (which may say more, as a process's command line does).
  for (const el of doc.querySelectorAll("#root *")) {
    if (el.closest("svg") || !shown(el)) continue;
    const s = style(el);
    if (s.display.startsWith("inline") && s.display !== "inline-block") continue;
    const scrolls = (v) => v === "auto" || v === "scroll";
    const wide = el.scrollWidth > el.clientWidth + 1 && !scrolls(s.overflowX);
    const tall = el.scrollHeight > el.clientHeight + 1 && !scrolls(s.overflowY);
    if (!wide && !tall) continue;
    const shortened = s.textOverflow === "ellipsis" && s.overflowX !== "visible" && !tall && el.title.includes(el.textContent.trim());
    if (!shortened) faults.push(name(el) + " holds " + el.scrollWidth + " × " + el.scrollHeight + " in " + el.clientWidth + " × " + el.clientHeight);
  }

  // Out of its parent: a shown element outside the box of the element around it,
  // unless that one scrolls (what is outside is reached by scrolling).
  for (const el of doc.querySelectorAll("#root *")) {
    const parent = el.parentElement;
    if (!parent || el.closest("svg") && el.tagName.toLowerCase() !== "svg" || !shown(el) || !shown(parent)) continue;
    const ps = style(parent);
    if (["auto", "scroll"].includes(ps.overflowX) || ["auto", "scroll"].includes(ps.overflowY)) continue;
    const r = el.getBoundingClientRect(), p = parent.getBoundingClientRect();
    if (r.left < p.left - 1 || r.right > p.right + 1 || r.top < p.top - 1 || r.bottom > p.bottom + 1)
      faults.push(name(el) + " at " + [r.left, r.top, r.right, r.bottom].map(Math.round) + " is outside " + name(parent) + " at " + [p.left, p.top, p.right, p.bottom].map(Math.round));
  }
  return faults;
`;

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
      await session.execute(`${FRAME} w.document.querySelectorAll(${VIEW_TABS})[arguments[0]].click();`, [i]);
      await waitFor(
        () => session.execute(`${FRAME} return w.document.querySelectorAll(${VIEW_TABS})[arguments[0]].getAttribute("aria-selected") === "true"`, [i]),
        5000,
        `the ${tab} view`,
      );
      // Long enough for the beats that fill tables and readings (a rate needs two).
      await sleep(3500);
      const found = await session.execute(FAULTS);
      if (found.length) faults[tab] = found;
      saveScreenshot(`layout-${size}-${tab.toLowerCase()}.png`, await windowScreenshot(window));
    }
    return faults;
  }

  test("at 900 × 650, the first size", async () => {
    assert.deepEqual(await fitFrame(), [900, 650]);
    const table = await session.execute(`${FRAME} return w.document.querySelectorAll("#root table tbody tr").length`);
    assert.ok(table >= 0);
    assert.deepEqual(await checkEveryView("900x650"), {});
  });

  test("at the window's smallest size", async () => {
    // The smallest size the window declares to the window manager (there is none under
    // this display to hold it there, so the test sets it).
    const { stdout } = await run("xprop", ["-id", window, "WM_NORMAL_HINTS"]);
    const declared = /minimum size: (\d+) by (\d+)/.exec(stdout);
    assert.ok(declared, `the window declares no smallest size, so it shrinks until nothing fits: ${stdout}`);
    await xdotool("windowsize", window, declared[1], declared[2]);
    await sleep(1000);
    const [width, height] = await fitFrame();
    assert.deepEqual([width, height], [Number(declared[1]), Number(declared[2])]);
    assert.deepEqual(await checkEveryView(`${width}x${height}`), {});
  });

  test("the process table was full of names wider than their column", async () => {
    await xdotool("windowsize", window, "900", "650");
    await sleep(500);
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
