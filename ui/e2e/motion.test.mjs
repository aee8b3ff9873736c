// Motion and a hidden page in the real program. Where the display draws in
// software the gauges, bars and sidebar take new values at once (reduced
// motion); ORBEL_ANIMATIONS=on brings their transitions back. While the
// window is hidden the page asks the host for nothing, and asks again the
// moment it shows.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { TITLE, binary, binaryWithEnv, openPageFrame, sleep, startProgramSession, waitFor, xdotool } from "./program.mjs";

const run = promisify(execFile);
// As the engine writes them back: defaults (ease, 0s delay, "all") are left out.
const TRANSITIONS = { arc: "stroke-dashoffset 0.5s", bar: "width 1s ease-in-out", item: "0.3s" };
const STILL = { arc: "none", bar: "none", item: "none" };

const READ_MOTION = `
  const style = (el) => getComputedStyle(el).transition;
  return {
    reduced: matchMedia("(prefers-reduced-motion: reduce)").matches,
    arc: style(document.querySelector("#root .circular-gauge__path")),
    bar: style(document.querySelector("#root div[role=meter] > div > div")),
    item: style(document.querySelector("#root li")),
  };`;

async function softwareRenderer() {
  const { stdout } = await run(join(dirname(binary), "orbel-info"), ["get_gpu_renderer"], { timeout: 20000 }).catch(
    (failure) => failure,
  );
  return /llvmpipe|softpipe|swrast|software rasterizer|swiftshader/i.test(stdout ?? "");
}

async function openSession(executable) {
  const session = await startProgramSession(executable);
  await waitFor(() => session.execute("return !!document.querySelector('#root .circular-gauge__path')"), 15000, "the gauges");
  return session;
}

// The program's shown X window (GTK also keeps an unmapped 1x1 leader window).
async function shownWindow() {
  return (await xdotool("search", "--onlyvisible", "--name", `^${TITLE}$`)).split("\n")[0];
}

describe("motion", () => {
  test("the program as users start it: still on a software renderer", async (t) => {
    const software = await softwareRenderer();
    const session = await openSession(binary);
    t.after(() => session.end());
    const motion = await session.execute(READ_MOTION);
    assert.equal(motion.reduced, software, "reduced motion exactly where the display draws in software");
    if (software) assert.deepEqual({ ...motion, reduced: undefined }, { ...STILL, reduced: undefined });
  });

  test("ORBEL_ANIMATIONS=on: the full transitions", async (t) => {
    const animated = binaryWithEnv("ORBEL_ANIMATIONS", "on");
    const session = await openSession(animated.path);
    t.after(async () => {
      await session.end();
      animated.remove();
    });
    const motion = await session.execute(READ_MOTION);
    assert.deepEqual(motion, { reduced: false, ...TRANSITIONS });
  });
});

describe("a hidden page", () => {
  let session;
  before(async () => {
    session = await openSession(binary);
  });
  after(() => session?.end());

  // The page's own bundle again, in a same-origin frame whose bridge holds
  // every message with its send time (the real entry point is frozen), and
  // which notes each visibility change; see views.test.mjs. It answers every
  // call with an error: the page asks nothing again while an answer is out, so
  // a call left unanswered would not be asked on showing.
  const openFrame = () =>
    openPageFrame(
      session,
      `window.__held = [];
      window.__orbelPost = (message) => {
        window.__held.push({ cmd: message.cmd, at: performance.now() });
        setTimeout(() => window["_" + message.error]("held by the test"), 5);
      };
      window.__visibility = [];
      document.addEventListener("visibilitychange", () =>
        window.__visibility.push({ state: document.visibilityState, at: performance.now() }));`,
    );
  const frame = (body) => session.execute(`const w = document.querySelector("#e2e-frame").contentWindow; ${body}`);
  const FEEDS = ["plugin:system-info|top_processes", "plugin:system-info|cpu_info"];

  test("asks nothing while hidden and asks again at once when shown", async (t) => {
    t.after(() => session.execute(`document.querySelector("#e2e-frame")?.remove();`));
    await openFrame();
    await waitFor(() => frame(`return w.__held.some((m) => m.cmd === "${FEEDS[0]}");`), 10000, "a first snapshot call");
    const window = await shownWindow();

    await xdotool("windowunmap", window);
    try {
      // The state changes a moment before its event is noted: wait for both.
      const hiddenAt = await waitFor(
        () => frame(`const last = w.__visibility.at(-1); return w.document.visibilityState === "hidden" && last?.state === "hidden" && last.at;`),
        5000,
        "the page to be hidden",
      );
      // Nothing comes to wait for while hidden: two and a half beats show a call that would.
      await sleep(2500);
      const whileHidden = await frame(`return w.__held.filter((m) => m.at > ${hiddenAt}).map((m) => m.cmd);`);
      assert.deepEqual(whileHidden, [], "no call while hidden");
    } finally {
      await xdotool("windowmap", window);
    }

    const shownAt = await waitFor(
      () => frame(`const last = w.__visibility.at(-1); return w.document.visibilityState === "visible" && last?.state === "visible" && last.at;`),
      5000,
      "the page to show again",
    );
    // Every feed asked, and the page's own clock past 1.5 s since it showed.
    const after = await waitFor(async () => {
      const held = await frame(`return w.Date.now() >= ${shownAt} + 1500 ? w.__held.filter((m) => m.at >= ${shownAt}) : null;`);
      return held && [...FEEDS, "get_cpu_temperature"].every((c) => held.some((m) => m.cmd === c)) ? held : null;
    }, 10000, "every feed asked after showing").catch(async (error) => {
      error.message += `; asked: ${JSON.stringify(await frame(`return w.__held.filter((m) => m.at >= ${shownAt}).map((m) => m.cmd);`))}`;
      throw error;
    });
    for (const command of [...FEEDS, "get_cpu_temperature"]) {
      const first = after.find((m) => m.cmd === command);
      assert.ok(first, `${command} asked after showing`);
      assert.ok(first.at - shownAt < 1100, `${command} within 1.1 s of showing: ${first.at - shownAt} ms`);
    }
    // Back to the beat: one processor call a second, and nothing sent ahead of it.
    const cpuCalls = after.filter((m) => m.cmd === FEEDS[1] && m.at < shownAt + 1500).length;
    assert.ok(cpuCalls >= 1 && cpuCalls <= 2, `processor calls in 1.5 s after showing: ${cpuCalls}`);
    assert.deepEqual(after.filter((m) => /\|refresh_/.test(m.cmd)), [], "no refresh asked");
  });
});
