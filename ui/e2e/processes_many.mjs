// Run by bench/processes_view.sh with many sleeping processes started: the process
// view's screenshot, and frame gaps while the list scrolls from top to bottom.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { binary, programWindows, saveScreenshot, sleep, waitFor, webdriver, windowScreenshot } from "./program.mjs";
import { startSession } from "./webdriver.mjs";

const expected = Number(process.env.ORBEL_SLEEPERS ?? 10000);
let session;

before(async () => {
  session = await startSession(webdriver, binary, ["--automation"]);
  await session.setTimeouts({ script: 120000, pageLoad: 10000 });
  await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
});
after(() => session?.end());

test(`the process view over ${expected} sleeping processes`, async () => {
  await session.execute(`[...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === "Procesos").click();`);
  const total = await waitFor(async () => {
    const count = await session.execute(`return Number(document.querySelector("[role=grid]")?.getAttribute("aria-rowcount") ?? 0) - 1;`);
    return count >= expected ? count : null;
  }, 30000, `at least ${expected} processes listed`);
  await sleep(1500);
  const [window] = await programWindows();
  saveScreenshot("processes-many.png", await windowScreenshot(window));

  // Scrolls the list a step each frame, top to bottom in about five seconds, and records
  // the gaps between frames and how many rows were drawn.
  const figures = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const box = document.querySelector("[role=grid] [role=rowgroup][style]").parentElement;
    const end = box.scrollHeight - box.clientHeight;
    const step = end / 300;
    const gaps = [];
    let drawn = 0, blank = 0, last = performance.now();
    const frame = (now) => {
      gaps.push(now - last);
      last = now;
      const rows = box.querySelectorAll("[role=row]").length;
      drawn = Math.max(drawn, rows);
      if (rows === 0) blank++;
      if (box.scrollTop >= end) return done({ gaps, drawn, blank });
      box.scrollTop = Math.min(end, box.scrollTop + step);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
  `);
  const sorted = [...figures.gaps].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(
    `processes listed: ${total}; frames: ${sorted.length}; frame gap median ${at(0.5).toFixed(1)} ms, ` +
      `95th ${at(0.95).toFixed(1)} ms, longest ${sorted[sorted.length - 1].toFixed(1)} ms; ` +
      `most rows drawn at once: ${figures.drawn}; frames with no row drawn: ${figures.blank}`,
  );
  assert.ok(figures.drawn < 100, `the list drew ${figures.drawn} rows at once`);
  const stopped = Date.now();
  await waitFor(() => session.execute(`return document.querySelectorAll("[role=grid] [role=row][data-index]").length > 0;`), 60000, "the last rows");
  console.log(`rows at the bottom drawn ${Date.now() - stopped} ms after the scroll stopped (WebDriver polling included)`);
  await sleep(1500);
  saveScreenshot("processes-many-bottom.png", await windowScreenshot(window));
});
