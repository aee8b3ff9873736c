// The performance view in the real program: the device list and each device's
// page on this machine and on a fixture machine with a graphics adapter (whose
// adapter and temperature the host takes from the tree ORBEL_E2E_MACHINE_ROOT
// names; disks and interfaces stay this machine's), laid out in the window
// without wrapping or overflowing; a page fed a machine of two disks, three
// interfaces and an adapter with engines through a bridge of its own; and the
// cursor naming a process this test keeps busy among the leaders of its
// seconds. Each leaves screenshots of every device page.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";

import { askHost, binary, binaryWithEnv, openPageFrame, painted, programWindows, saveScreenshot, sleep, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const run = promisify(execFile);
const FIXTURES = resolve(import.meta.dirname, "../../tests/fixtures");
const orbelInfo = join(dirname(binary), "orbel-info");

// One history sample as orbel-info answers it on this machine: which parts this host has.
async function hostSample() {
  const { stdout } = await run(orbelInfo, ["plugin:system-info|history"], { timeout: 20000 });
  const answer = JSON.parse(stdout);
  return answer.samples?.at(-1) ?? {};
}

// What the view shows, by structure and text (class names are scoped per build).
// `doc` is the document read: the window's, or the frame's.
const READ_VIEW = (doc = "document") => `
  const doc = ${doc};
  const view = doc.defaultView;
  const page = doc.querySelector("#root [role=tabpanel] [role=tabpanel]");
  const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; };
  const lines = (el) => {
    const style = view.getComputedStyle(el);
    return Math.round(el.getBoundingClientRect().height / parseFloat(style.lineHeight || "0"));
  };
  const texts = page ? [...page.querySelectorAll("h3, dt, dd, li, p, button, span")].filter((el) => el.children.length === 0 && el.textContent.trim()) : [];
  const tabs = [...doc.querySelectorAll("#root [role=tablist][aria-label=Dispositivos] [role=tab]")];
  return {
    viewport: [view.innerWidth, view.innerHeight],
    pageWidth: doc.documentElement.scrollWidth,
    tabs: tabs.map((t) => ({ label: t.title, name: t.getAttribute("aria-label"), selected: t.getAttribute("aria-selected"),
      texts: [...t.querySelectorAll(":scope > span:not([aria-hidden])")].map((s) => s.textContent),
      wrapped: [...t.querySelectorAll(":scope > span:not([aria-hidden])")].map(lines).some((n) => n > 1), right: box(t)[2] })),
    list: (() => { const l = doc.querySelector("#root [role=tablist][aria-label=Dispositivos]"); return l ? box(l) : null; })(),
    page: page && {
      box: box(page),
      heading: page.querySelector("h3")?.textContent,
      graphs: [...page.querySelectorAll("section h3")].map((h) => h.textContent),
      figures: [...page.querySelectorAll("dl div")].map((d) => [d.querySelector("dt").textContent, d.querySelector("dd").textContent]),
      readout: page.querySelector("[aria-live]")?.textContent ?? null,
      leaders: [...page.querySelectorAll("ul button")].map((b) => b.firstElementChild.textContent),
      status: page.querySelector("[role=status]")?.textContent ?? null,
      // Text laid out past the page's right edge, or on more than one line.
      past: texts.filter((el) => box(el)[2] > box(page)[2] + 1).map((el) => el.textContent),
      wrapped: texts.filter((el) => lines(el) > 1).map((el) => el.textContent),
      // Cut texts: an ellipsis shows, and the whole text is in a title.
      cut: texts.filter((el) => el.scrollWidth > el.clientWidth + 1 && view.getComputedStyle(el).textOverflow === "ellipsis").map((el) => el.textContent),
    },
  };`;

const slug = (label) => label.normalize("NFD").replace(/[^\w]+/g, "-").replace(/^-|-$/g, "").toLowerCase();

function checkLayout(shown, where) {
  const [width] = shown.viewport;
  assert.ok(shown.pageWidth <= width, `${where}: the page is ${shown.pageWidth} px wide in a ${width} px window`);
  for (const tab of shown.tabs) {
    assert.equal(tab.wrapped, false, `${where}: the tab ${tab.label} wraps: ${tab.texts}`);
    assert.ok(tab.right <= shown.list[2] + 0.5, `${where}: the tab ${tab.label} passes the list`);
  }
  assert.ok(shown.page.box[2] <= width, `${where}: the page passes the window: ${shown.page.box}`);
  assert.deepEqual(shown.page.past, [], `${where}: text past the page's edge`);
  assert.deepEqual(shown.page.wrapped, [], `${where}: text on more than one line`);
}

const CLICK_SIDEBAR = `[...document.querySelectorAll("#root li[role=tab]")].find((l) => l.textContent.trim() === arguments[0]).click();`;
const CLICK_DEVICE = (doc = "document") =>
  `[...${doc}.querySelectorAll("#root [role=tab][title]")].find((t) => t.title === arguments[0]).click();`;

// Every device page in turn: shown, laid out, and left as a screenshot.
async function visitEveryPage(session, name, { doc = "document", shot }) {
  const read = () => session.execute(READ_VIEW(doc));
  const first = await read();
  const visited = [];
  for (const [i, { label }] of first.tabs.entries()) {
    await session.execute(CLICK_DEVICE(doc), [label]);
    const shown = await waitFor(async () => {
      const s = await read();
      return s.page?.heading === label ? s : null;
    }, 5000, `the page of ${label}`);
    assert.equal(shown.tabs.find((t) => t.selected === "true").label, label);
    checkLayout(shown, `${name}, ${label}`);
    await painted(session);
    await shot(`performance-${name}-${String(i).padStart(2, "0")}-${slug(label)}.png`);
    visited.push(shown);
  }
  return visited;
}

async function openView(session) {
  await waitFor(async () => (await session.execute(`return document.querySelectorAll("#root li[role=tab]").length`)) >= 4, 15000, "the navigation");
  await session.execute(CLICK_SIDEBAR, ["Rendimiento"]);
  return waitFor(async () => {
    const s = await session.execute(READ_VIEW());
    return s.tabs.length >= 3 && s.page ? s : null;
  }, 10000, "the device list");
}

const MACHINES = [
  { name: "this-machine", env: null },
  // The fixture's adapter: 37 % busy, 1234567168 bytes in use.
  { name: "amd-desktop", env: join(FIXTURES, "amd-desktop") },
];

describe("the performance view", () => {
  for (const machine of MACHINES) {
    test(`every device page on ${machine.name}`, async (t) => {
      let path = binary;
      if (machine.env) {
        const wrapper = binaryWithEnv("ORBEL_E2E_MACHINE_ROOT", machine.env);
        t.after(() => wrapper.remove());
        path = wrapper.path;
      }
      const sample = await hostSample();
      const session = await startProgramSession(path);
      t.after(() => session.end());
      const [window] = await programWindows();
      // A few seconds of history first, for lines to show.
      await waitFor(async () => (await askHost(session, "plugin:system-info|history", { after: 0 })).samples?.length >= 5, 30000, "five seconds of history");
      await openView(session);
      // This host's disks and interfaces, each its own device, once the answers are in.
      const named = (kind, other, names) => Object.keys(names ?? {}).map((n) => (n === "other" ? other : `${kind} ${n}`));
      const expected = [...named("Disco", "Otros discos", sample.disks), ...named("Red", "Otras interfaces", sample.networks)];
      const shown = await waitFor(async () => {
        const s = await session.execute(READ_VIEW());
        const listed = s.tabs.map((tab) => tab.label);
        return expected.every((label) => listed.includes(label)) && (!machine.env || listed.some((l) => l.startsWith("Tarjeta gráfica "))) ? s : null;
      }, 10000, `the devices ${expected}`);
      const labels = shown.tabs.map((tab) => tab.label);
      assert.deepEqual(labels.slice(0, 2), ["Procesador", "Memoria"]);
      assert.equal(labels.at(-1), "Temperatura");
      // In the list's order.
      const ORDER = ["Procesador", "Memoria", "Disco", "Otros", "Red", "Otras", "Tarjeta", "Temperatura"];
      const ranks = labels.map((l) => ORDER.indexOf(l.split(" ")[0]));
      assert.deepEqual(ranks, [...ranks].sort((a, b) => a - b), `the list's order: ${labels}`);
      assert.match(shown.tabs[0].texts[1], /^(\d+ %|N\/A)$/);
      // As WebKit gives them to assistive technology: tabs named by the device and its figure.
      const computed = await session.computed("#root [aria-label=Dispositivos] [role=tab]");
      assert.deepEqual(computed.map(([role]) => role), shown.tabs.map(() => "tab"));
      computed.forEach(([, name], i) => assert.ok(name.startsWith(`${labels[i]}: `), name));

      const pages = await visitEveryPage(session, machine.name, { shot: async (file) => saveScreenshot(file, await windowScreenshot(window)) });
      const uptime = pages[0].page.figures.find(([name]) => name === "Activo desde hace")[1];
      assert.match(uptime, /^(\d+ d \d+ h|\d+ h \d+ min|\d+ min|N\/A)$/);
    });
  }

  test("a page fed two disks, three interfaces and an adapter with engines", async (t) => {
    const session = await startProgramSession();
    t.after(() => session.end());
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    const [window] = await programWindows();
    const ok = await openPageFrame(session, `
      const GIB = 1024 ** 3, MIB = 1024 ** 2;
      const now = Date.now();
      const sample = (seq) => {
        const wave = (n) => Math.round(50 + 45 * Math.sin((seq + n) / 7));
        return {
          seq, time: now - (120 - seq) * 1000,
          cpu: { total: wave(0), per_cpu: Array.from({ length: 16 }, (_, i) => wave(i * 3)) },
          memory: { used: 9 * GIB, total: 32 * GIB, available: 21 * GIB, cached: 8 * GIB, buffers: GIB, shared: 600 * MIB },
          swap: { used: GIB, total: 8 * GIB },
          network: { received: 0, sent: 0 }, disk: { read: 0, written: 0 },
          gpu: { usage: wave(5), memory_used: 3 * GIB }, temperature: 40 + wave(0) / 5,
          disks: { nvme0n1: { read: wave(1) * 300 * 1024, written: wave(2) * 90 * 1024, busy: wave(3), id: 1 },
                   sda: { read: seq > 90 ? 40 * MIB : 0, written: 0, busy: seq > 90 ? 100 : 0, id: seq > 100 ? 3 : 2 } },
          networks: { enp5s0: { received: wave(4) * 20 * 1024, sent: wave(6) * 1024, id: 4 },
                      wlp6s0: { received: 1200, sent: 300, id: 5 },
                      "enx00e04c680a1b": { received: 0, sent: 0, id: 6 } },
          gpus: { card0: { usage: wave(5), memory_used: 3 * GIB, id: 7,
                           engines: { render: wave(5), compute: wave(8) / 3, copy: 2, video_decode: wave(9) / 2, video_encode: null } } },
          leaders: {
            cpu: [{ pid: 4242, start_ticks: 1, name: "cc1plus", value: wave(0) / 2 }, { pid: 77, start_ticks: 1, name: "firefox-esr-with-a-long-process-name", value: 9.5 },
                  { pid: 78, start_ticks: 1, name: "Xorg", value: 4 }, { pid: 79, start_ticks: 1, name: "bash", value: 1 }, { pid: 80, start_ticks: 1, name: "node", value: 0.5 }],
            memory: [{ pid: 77, start_ticks: 1, name: "firefox-esr", value: 2.4 * GIB }, { pid: 81, start_ticks: 1, name: "code", value: 900 * MIB }],
            disk: [{ pid: 82, start_ticks: 1, name: "rsync", value: 38 * MIB }],
            gpu: [{ pid: 78, start_ticks: 1, name: "Xorg", value: 12 }, { pid: 83, start_ticks: 1, name: "blender", value: 40 }],
          },
        };
      };
      const devices = {
        cpu: { name: "AMD Ryzen 9 7950X 16-Core Processor", frequency_mhz: 4491.2, processes: 412, threads: 1893, uptime: 86400 + 3 * 3600 + 600, logical: 16 },
        memory: { total: 32 * GIB, used: 9 * GIB, available: 21 * GIB, cached: 8 * GIB, buffers: GIB, shared: 600 * MIB, swap_total: 8 * GIB, swap_used: GIB },
        disks: [
          { name: "nvme0n1", model: "Samsung SSD 990 PRO with Heatsink 2TB", size: 2000 * GIB, kind: "NVMe",
            volumes: [{ mount: "/", size: 200 * GIB, used: 80 * GIB }, { mount: "/home/with/a/rather/long/mount/point", size: 1700 * GIB, used: 600 * GIB }] },
          { name: "sda", model: null, size: null, kind: "HDD", volumes: [] },
        ],
        networks: [
          { name: "enp5s0", kind: "wired", mac: "a8:a1:59:12:34:56", speed_mbps: 2500, ipv4: ["192.168.1.20"], ipv6: ["fe80::aaa1:59ff:fe12:3456", "2001:db8:1234:5678:aaa1:59ff:fe12:3456"] },
          { name: "wlp6s0", kind: "wireless", mac: null, speed_mbps: null, ipv4: [], ipv6: [] },
          { name: "enx00e04c680a1b", kind: "wired", mac: "00:e0:4c:68:0a:1b", speed_mbps: 100, ipv4: ["10.0.0.7"], ipv6: [] },
        ],
        gpus: [{ key: "card0", name: "AMD Radeon RX 7900 XTX", clock_mhz: 2400, temperature: 61, power_w: 212.5, fan: 1450, memory_total: 24 * GIB }],
      };
      let seq = 120;
      window.__orbelPost = (message) => {
        const reply = (value) => setTimeout(() => window["_" + message.callback]?.(value), 5);
        if (message.cmd === "plugin:system-info|history") {
          const after = message.after ?? 0;
          const list = [];
          for (let s = Math.max(after + 1, 1); s <= seq; s++) list.push(sample(s));
          reply({ next: seq, samples: list });
          seq += 1;
        } else if (message.cmd === "plugin:system-info|devices") reply(devices);
        else reply(null);
      };`);
    assert.equal(ok, true);
    const FRAME_DOC = `document.querySelector("#e2e-frame").contentDocument`;
    await waitFor(() => session.execute(`const d = ${FRAME_DOC}; return d.querySelectorAll("#root li[role=tab]").length >= 4;`), 10000, "the frame's page");
    await session.execute(`const f = document.querySelector("#e2e-frame"); f.style.visibility = "visible"; f.style.zIndex = "100";
      [...${FRAME_DOC}.querySelectorAll("#root li[role=tab]")].find((l) => l.textContent.trim() === "Rendimiento").click();`);
    const shown = await waitFor(async () => {
      const s = await session.execute(READ_VIEW(FRAME_DOC));
      return s.tabs.length === 9 && s.page ? s : null;
    }, 10000, "the frame's device list");
    assert.deepEqual(shown.tabs.map((tab) => tab.label), [
      "Procesador", "Memoria", "Disco nvme0n1", "Disco sda",
      "Red enp5s0", "Red enx00e04c680a1b", "Red wlp6s0",
      "Tarjeta gráfica AMD Radeon RX 7900 XTX", "Temperatura",
    ]);
    // The cursor on each page, a few seconds back, as a person would leave it.
    const pages = await visitEveryPage(session, "fed", {
      doc: FRAME_DOC,
      shot: async (file) => {
        await session.execute(`const g = ${FRAME_DOC}.querySelector("#root [role=tabpanel] [role=tabpanel] [role=group]");
          g.focus(); for (const key of ["End", "ArrowLeft", "ArrowLeft", "ArrowLeft"]) g.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));`);
        await painted(session);
        const after = await session.execute(READ_VIEW(FRAME_DOC));
        checkLayout(after, `fed, ${after.page.heading} with the cursor`);
        saveScreenshot(file, await windowScreenshot(window));
      },
    });
    const gpu = pages.find((p) => p.page.heading.startsWith("Tarjeta gráfica")).page;
    assert.deepEqual(gpu.graphs, ["Tarjeta gráfica AMD Radeon RX 7900 XTX", "Motores"]);
    // The last page's cursor, three seconds back, read out.
    const last = await session.execute(READ_VIEW(FRAME_DOC));
    assert.match(last.page.readout, /^\d\d:\d\d:\d\d, Temperatura \d+ °C$/);

    // The pointer, moved by the X server over the middle of the processor's graph:
    // the cursor stands under it, on the second half a minute back.
    await session.execute(CLICK_DEVICE(FRAME_DOC), ["Procesador"]);
    const plot = await waitFor(() => session.execute(`const p = ${FRAME_DOC}.querySelector("#root [role=tabpanel] [role=tabpanel]");
      if (p?.querySelector("h3")?.textContent !== "Procesador") return null;
      const r = p.querySelector("[role=group]").getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`), 5000, "the processor's page");
    const x = Math.round(plot[0] + plot[2] / 2);
    await xdotool("mousemove", "--window", window, x, Math.round(plot[1] + plot[3] / 2));
    const pointed = await waitFor(() => session.execute(`const p = ${FRAME_DOC}.querySelector("#root [role=tabpanel] [role=tabpanel]");
      const line = p.querySelector("[role=group] span[aria-hidden]");
      return line ? { x: line.getBoundingClientRect().left, readout: p.querySelector("[aria-live]").textContent,
        time: p.querySelector("strong")?.textContent } : null;`), 5000, "the cursor under the pointer");
    // The cursor keeps its second while the graph moves on, so a second that
    // arrives between the move and the read shifts it by one more column.
    assert.ok(Math.abs(pointed.x - x) <= (2 * plot[2]) / 60, `the cursor at ${pointed.x}, the pointer at ${x}`);
    assert.match(pointed.readout, /^\d\d:\d\d:\d\d, Procesador \d+ %: cc1plus \d+ %, firefox-esr-with-a-long-process-name 10 %, Xorg 4 %, bash 1 %, node 1 %$/);
    assert.ok(pointed.readout.startsWith(`${pointed.time}, `), pointed.readout);
    saveScreenshot("performance-fed-pointer.png", await windowScreenshot(window));
  });

  test("the cursor names a busy process among the leaders of its seconds", async (t) => {
    const sample = await hostSample();
    if (!sample.leaders) {
      t.skip("this host's history has no leaders");
      return;
    }
    const folder = mkdtempSync(join(tmpdir(), "orbel-e2e-burn-"));
    t.after(() => rmSync(folder, { recursive: true, force: true }));
    const name = `orbel-burn-${Math.random().toString(36).slice(2, 6)}`;
    const link = join(folder, name);
    symlinkSync("/bin/bash", link);
    // Busy for six seconds on one processor, then waiting (still running, with no
    // child of its own) on a pipe nothing writes to, until killed.
    // Started once the program runs, so its collector sees every busy second
    // however long a loaded machine takes to start it.
    const session = await startProgramSession();
    t.after(() => session.end());
    const [window] = await programWindows();
    const child = spawn(link, ["-c", "while [ $SECONDS -lt 6 ]; do :; done; echo rested; read -t 600"], { stdio: ["pipe", "pipe", "ignore"] });
    t.after(() => child.kill("SIGKILL"));
    await new Promise((done) => child.stdout.once("data", done));
    await openView(session);
    await session.execute(CLICK_DEVICE(), ["Procesador"]);
    // From the newest second back, one second at a time, until the busy process leads one.
    const GRAPH = `document.querySelector("#root [role=tabpanel] [role=tabpanel] [role=group]")`;
    // From the cursor's second back, one second at a time (each step waited for
    // until the page shows it, so none is skipped), until `who` leads one.
    // The newest second under the cursor; the device's page may still be
    // drawn anew just after it is chosen, so End is sent until a cursor shows.
    async function cursorAtEnd() {
      await waitFor(
        async () => {
          await session.execute(`const g = ${GRAPH}; if (g) { g.focus(); g.dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true })); }`);
          await sleep(200);
          return (await session.execute(READ_VIEW())).page?.readout;
        },
        10000,
        "the cursor on the newest second",
      );
    }
    const seen = [];
    async function stepBackTo(who, seconds) {
      seen.length = 0;
      for (let back = 0; back < seconds; back++) {
        const shown = await session.execute(READ_VIEW());
        seen.push(shown.page?.readout ?? null);
        if (shown.page?.leaders.includes(who)) return shown;
        await session.execute(`${GRAPH}.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));`);
        const before = shown.page?.readout ?? null;
        try {
          await waitFor(async () => ((await session.execute(READ_VIEW())).page?.readout ?? null) !== before, 2000, "the second before");
        } catch {
          return null;  // the oldest second kept: no earlier one to show
        }
      }
      return null;
    }
    await cursorAtEnd();
    const found = await stepBackTo(name, 30);
    assert.ok(found, `${name} among the leaders of the last 30 seconds; the seconds shown: ${seen.join(" | ")}`);
    assert.match(found.page.readout, new RegExp(`^\\d\\d:\\d\\d:\\d\\d, Procesador \\d+ %: .*${name} \\d+ %`));
    checkLayout(found, "the busy second");
    await painted(session);
    saveScreenshot("performance-leaders.png", await windowScreenshot(window));

    // A click selects it in "Procesos", where it still runs.
    await session.execute(`[...document.querySelectorAll("#root [role=tabpanel] [role=tabpanel] ul button")].find((b) => b.firstElementChild.textContent === arguments[0]).click();`, [name]);
    const selected = await waitFor(
      () => session.execute(`return document.querySelector("[role=grid] [role=row][aria-selected=true]")?.children[1].textContent ?? null;`),
      15000,
      "the process selected in Procesos",
    ).catch(async (error) => {
      // What the window showed instead, for a failure seen once in a full run.
      saveScreenshot("performance-leader-not-selected.png", await windowScreenshot(window));
      error.message += `; shown: ${JSON.stringify(await session.execute(`
        return { view: document.querySelector("#root li[aria-selected=true]")?.textContent.trim(),
                 search: document.querySelector("#root input")?.value,
                 status: [...document.querySelectorAll("[role=status]")].map((s) => s.textContent).join(" | "),
                 rows: [...document.querySelectorAll("[role=grid] [role=row]")].slice(0, 6).map((r) => r.children[1]?.textContent) };`))}`;
      throw error;
    });
    assert.equal(selected, String(child.pid));
    await painted(session);
    saveScreenshot("performance-leader-selected.png", await windowScreenshot(window));

    // Once it has ended, the same click says so.
    child.kill("SIGKILL");
    await new Promise((done) => child.once("exit", done));
    // Once the host's process table has lost it.
    await waitFor(async () => {
      const answer = await askHost(session, "plugin:system-info|process_list", { filter: name, limit: 10 });
      return Array.isArray(answer.rows) && answer.rows.every((row) => row.pid !== child.pid);
    }, 10000, "the host to lose the ended process");
    await openView(session);
    await session.execute(CLICK_DEVICE(), ["Procesador"]);
    await cursorAtEnd();
    const again = await stepBackTo(name, 40);
    assert.ok(again, `${name} still among the leaders of its seconds; the seconds shown: ${seen.join(" | ")}`);
    await session.execute(`[...document.querySelectorAll("#root [role=tabpanel] [role=tabpanel] ul button")].find((b) => b.firstElementChild.textContent === arguments[0]).click();`, [name]);
    const status = await waitFor(async () => (await session.execute(READ_VIEW())).page?.status || null, 5000, "the status");
    assert.equal(status, "El proceso ya terminó");
  });
});
