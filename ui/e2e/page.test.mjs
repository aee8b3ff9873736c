// The program driven through WebKitWebDriver: its window, the page served
// from the compiled-in store, the bridge, the built-in API and the
// navigation lock.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { TITLE, binary, painted, programWindows, saveScreenshot, sleep, waitFor, webdriver, xdotool } from "./program.mjs";
import { startSession } from "./webdriver.mjs";

const ORIGIN = "orbel://localhost";

// The answer of the command-line tool built beside the program.
const orbelInfo = (command) => JSON.parse(execFileSync(join(dirname(binary), "orbel-info"), [command], { encoding: "utf8" }));

// Posts `message` through the bridge with fresh ids and collects every call
// of the two answer functions for `settleMs` after the first one.
const POST = `
  const [message, settleMs] = arguments;
  const done = arguments[arguments.length - 1];
  const calls = [];
  const ok = 4000000000 + Math.floor(Math.random() * 1e8);
  const err = ok + 1;
  let timer = null;
  const record = (kind) => (value) => {
    calls.push({ kind, value });
    if (!timer) timer = setTimeout(() => done(calls), settleMs);
  };
  window["_" + ok] = record("success");
  window["_" + err] = record("error");
  window.__orbelPost({ ...message, callback: ok, error: err });
`;

async function post(session, message, settleMs = 300) {
  return session.executeAsync(POST, [message, settleMs]);
}

describe("the program under WebDriver", () => {
  let session;

  before(async () => {
    session = await startSession(webdriver, binary, ["--automation"]);
    await session.setTimeouts({ script: 10000, pageLoad: 5000 });
    // The page has mounted once its shell has drawn into #root.
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 10000, "the page");
  });

  after(async () => {
    await session?.end();
  });

  test("opens one 900 × 650 window titled Tessavik Orbel on the page origin", async () => {
    assert.equal(await session.title(), TITLE);
    assert.equal(await session.url(), `${ORIGIN}/index.html`);
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [900, 650]);

    const windows = await programWindows();
    assert.equal(windows.length, 1);
    assert.equal(await xdotool("getwindowname", windows[0]), TITLE);
    assert.match(await xdotool("getwindowgeometry", windows[0]), /Geometry: 900x650/);

    // Shot once the logo has loaded and the first temperature poll has answered.
    await waitFor(
      () => session.execute(`return [...document.images].every((i) => i.complete && i.naturalWidth > 0)
        && !document.body.innerText.includes("Cargando temperatura")`),
      10000,
      "the first paint with the logo and the temperature line",
    );
    await painted(session); // painting trails the DOM by a frame or more
    const png = await session.screenshot();
    assert.deepEqual([...png.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    saveScreenshot("main-window.png", png);
  });

  test("serves every path of the origin from the compiled-in page", async () => {
    const answers = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const read = async (path) => {
        const r = await fetch(path);
        const bytes = new Uint8Array(await r.arrayBuffer());
        return { status: r.status, type: r.headers.get("content-type"), size: bytes.length,
                 head: Array.from(bytes.subarray(0, 8)), text: new TextDecoder().decode(bytes.subarray(0, 4000)) };
      };
      Promise.all(["/nothing", "/logos/logo.png?v=2", "/", "/index.html#frag"].map(read))
        .then(done, (e) => done(String(e)));
    `);
    const [nothing, logo, root, index] = answers;
    for (const page of [nothing, root, index]) {
      assert.equal(page.status, 200);
      assert.match(page.type, /^text\/html/);
      assert.match(page.text, /<div id="root"><\/div>/);
    }
    assert.equal(logo.status, 200);
    assert.equal(logo.type, "image/png");
    assert.deepEqual(logo.head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.ok(await session.execute("return isSecureContext"), "the private origin is a secure context");
  });

  test("the bridge entry point cannot be replaced", async () => {
    const facts = await session.execute(`
      const d = Object.getOwnPropertyDescriptor(window, "__orbelPost");
      let replaced = false;
      try { window.__orbelPost = () => {}; replaced = window.__orbelPost !== d.value; } catch { replaced = false; }
      try { delete window.__orbelPost; } catch {}
      return { writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value),
               replaced, still: window.__orbelPost === d.value };
    `);
    assert.deepEqual(facts, { writable: false, configurable: false, frozen: true, replaced: false, still: true });
  });

  const cases = [
    {
      name: "get_cpu_temperature answers a number or null, or the temperature error",
      message: { cmd: "get_cpu_temperature" },
      check: ([answer]) =>
        answer.kind === "success"
          ? assert.ok(answer.value === null || typeof answer.value === "number")
          : assert.equal(answer.value, "No se pudo encontrar la temperatura de la CPU"),
    },
    {
      // The program asks GTK's own GL context; orbel-info asks EGL itself.
      // Both must name the renderer the display draws with.
      name: "get_gpu_renderer answers the display's renderer, as orbel-info finds it",
      message: { cmd: "get_gpu_renderer" },
      check: ([answer]) => assert.deepEqual(answer, { kind: "success", value: orbelInfo("get_gpu_renderer") }),
    },
    {
      name: "an unknown name answers through the error function",
      message: { cmd: "Get_cpu_temperature" },
      check: ([answer]) => assert.deepEqual(answer, { kind: "error", value: "command Get_cpu_temperature not found" }),
    },
    {
      name: "an unregistered plug-in answers through the error function",
      message: { cmd: "plugin:other|x" },
      check: ([answer]) => assert.deepEqual(answer, { kind: "error", value: "plugin other not found" }),
    },
    {
      name: "a system-information command answers its record",
      message: { cmd: "plugin:system-info|total_memory" },
      check: ([answer]) => {
        assert.equal(answer.kind, "success");
        assert.equal(typeof answer.value, "number");
      },
    },
    {
      // Tens of kilobytes: delivered through JSON.parse, not as a script literal.
      name: "a large answer arrives whole",
      message: { cmd: "plugin:system-info|all_sys_info" },
      check: ([answer]) => {
        assert.equal(answer.kind, "success");
        const sys = answer.value;
        assert.ok(JSON.stringify(sys).length >= 16 * 1024, "large enough to be parsed");
        // WebDriver's own serialisation does not keep the key order; the set must hold.
        assert.deepEqual(Object.keys(sys).sort(), [
          "hostname", "kernel_version", "os_version", "name", "total_memory", "used_memory", "total_swap",
          "used_swap", "cpus", "cpu_count", "disks", "networks", "components", "processes"].sort());
        assert.equal(sys.cpu_count, sys.cpus.length);
        assert.ok(sys.processes.length > 0 && sys.processes.every((p) => Array.isArray(p.cmd) && typeof p.pid === "number"));
        assert.equal(sys.hostname, orbelInfo("hostname"));
      },
    },
    {
      // Posted as a Map, the whole message would be "{}" without the bridge's
      // replacer, and so go unanswered.
      name: "a message given as a Map travels as a plain object",
      message: { cmd: "Get_cpu_temperature", asMap: true },
      check: ([answer]) => assert.deepEqual(answer, { kind: "error", value: "command Get_cpu_temperature not found" }),
    },
    {
      name: "the built-in window query answers the real window",
      message: { cmd: "size", __orbelModule: "Window" },
      check: ([answer]) => assert.deepEqual(answer, { kind: "success", value: { width: 900, height: 650 } }),
    },
    {
      name: "the built-in title query answers the window title",
      message: { cmd: "title", __orbelModule: "Window" },
      check: ([answer]) => assert.deepEqual(answer, { kind: "success", value: TITLE }),
    },
    {
      name: "a built-in open outside the link scope is refused",
      message: { cmd: "open", __orbelModule: "Shell", path: "https://a" },
      check: ([answer]) => assert.equal(answer.kind, "error"),
    },
  ];
  for (const { name, message, check } of cases) {
    test(`bridge: ${name}`, async () => {
      const { asMap, ...fields } = message;
      // A Map cannot cross WebDriver itself: it is built in the page.
      const script = asMap
        ? POST.replace("window.__orbelPost({ ...message, callback: ok, error: err });",
            "window.__orbelPost(new Map([...Object.entries(message), [\"callback\", ok], [\"error\", err]]));")
        : POST;
      assert.notEqual(script, asMap ? POST : null);
      const calls = await session.executeAsync(script, [fields, 300]);
      assert.equal(calls.length, 1, `exactly one answer: ${JSON.stringify(calls)}`);
      check(calls);
    });
  }

  test("a malformed message leaves a console error and no answer", async () => {
    const result = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const errors = [];
      const original = console.error;
      console.error = (...items) => { errors.push(items.map(String).join(" ")); original.apply(console, items); };
      const calls = [];
      window._4100000001 = (v) => calls.push(v);
      window.__orbelPost({ cmd: "get_cpu_temperature", error: 4100000001 });
      setTimeout(() => { console.error = original; done({ errors, calls }); }, 800);
    `);
    assert.deepEqual(result.calls, []);
    // The page's own temperature poll may log its error inside the same window.
    const parseErrors = result.errors.filter((e) => !e.startsWith("Error al obtener la temperatura"));
    assert.equal(parseErrors.length, 1, JSON.stringify(result.errors));
    assert.match(parseErrors[0], /callback/);
  });

  test("navigations away from the page origin are refused", async () => {
    await session.execute(`location.href = "https://example.com/";`);
    // A refused navigation leaves nothing to wait for: a second is far longer than the
    // policy decision takes, and a navigation let through would show by then.
    await sleep(1000);
    assert.equal(await session.url(), `${ORIGIN}/index.html`);

    assert.equal(await session.execute(`return window.open("https://a/", "_blank");`), null);
    assert.equal((await programWindows()).length, 1, "no second window");

    try {
      await session.navigate("https://example.com/");
    } catch {
      // Refused loads may time out rather than fail: either way the page stays.
    }
    assert.ok((await session.url()).startsWith(`${ORIGIN}/`));
    assert.ok(await session.execute("return typeof window.__orbelPost === 'function'"));
  });
});
