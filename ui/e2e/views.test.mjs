// The two views and the shell around them, in the real program with this
// machine's figures: first screen, switching by pointer and keyboard, the
// temperature line, live monitoring figures and the specifications.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { cpus } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { binary, openPageFrame, painted, programWindows, saveScreenshot, sleep, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

const run = promisify(execFile);

const LOADING = "Cargando temperatura de la CPU...";
const TEMPERATURE_ERROR = "Error: No se pudo obtener la temperatura de la CPU";
const HEADING = "Especificaciones del sistema";
const LEGEND = " Carga mínima";
const READING_NAMES = ["Temperatura", "Reloj", "Ventilador"];
const TABLE_HEADERS = ["Procesos principales", "CPU", "GPU", "RAM", "Descarga", "Carga"];
const SPECS_HEADINGS = ["Procesador", "Tarjeta Grafica", "Placa Base", "Memoria RAM", "Almacenamiento"];
const ACCENT = "rgb(25, 113, 234)";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const capitalizeFirst = (text) => (text === "" ? text : text[0].toUpperCase() + text.slice(1));

// The same commands the page sends, answered by this build's orbel-info on
// this machine (and this display, for the renderer).
const orbelInfo = join(dirname(binary), "orbel-info");
async function hostAnswer(command) {
  try {
    const { stdout } = await run(orbelInfo, [command], { timeout: 20000 });
    return { ok: true, value: JSON.parse(stdout) };
  } catch (failure) {
    if (failure.code === 1) return { ok: false, value: JSON.parse(failure.stdout) };
    throw failure;
  }
}

// Everything the page shows that these tests read, by structure and text
// (class names are scoped per build).
const READ_PAGE = `
  const text = (el) => el?.textContent ?? null;
  const content = document.querySelector("#root > div > div:nth-child(2)");
  const items = [...document.querySelectorAll("#root li")].map((li) => ({
    label: li.textContent.trim(),
    classed: li.classList.length > 0,
    selected: li.getAttribute("aria-selected") === "true",
    background: getComputedStyle(li).backgroundColor,
  }));
  const box = (title) => [...content.querySelectorAll("h3")].find((h) => h.textContent === title)?.parentElement;
  const panel = (title) => {
    const b = box(title);
    if (!b || b.querySelector("table")) return null;
    const labels = [...b.querySelectorAll("div")].filter(
      (d) => d.children.length === 2 && [...d.children].every((c) => c.tagName === "P"));
    return {
      gauge: text(b.querySelector("svg text")),
      legend: text(b.querySelector("p > span")?.parentElement),
      rows: labels.map((l) => [l.children[0].textContent, l.children[1].textContent]),
    };
  };
  const table = content.querySelector("table");
  return {
    items,
    h2: [...content.querySelectorAll("h2")].map(text),
    h3: [...content.querySelectorAll("h3")].map(text),
    boxes: Object.fromEntries([...content.querySelectorAll("h3")].map((h) => [h.textContent, text(h.nextElementSibling)])),
    processor: panel("Procesador"),
    graphics: panel("Tarjeta grafica"),
    headers: table ? [...table.querySelectorAll("thead th")].map(text) : null,
    rows: table ? [...table.querySelectorAll("tbody tr")].map((tr) => [...tr.children].map(text)) : null,
    line: text(content.lastElementChild.querySelector("p")),
  };
`;

// A clicking user: the driver's own element click is unsupported here.
const CLICK = `
  const li = [...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === arguments[0]);
  li.click();
`;

// Marks the shown view's heading, so a later read can tell whether the view was
// created again.
const MARK_VIEW = `document.querySelector("#root h2").dataset.e2eMark = "kept";`;
const VIEW_MARKED = `return document.querySelector("#root h2")?.dataset.e2eMark === "kept";`;

function runningNames() {
  const names = new Set();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      names.add(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
    } catch {
      // gone meanwhile
    }
  }
  return names;
}

function memTotalBytes() {
  const kb = Number(/^MemTotal:\s+(\d+) kB/m.exec(readFileSync("/proc/meminfo", "utf8"))[1]);
  return kb * 1024;
}

function cpuModelName() {
  return /^model name\s*:\s*(.*)$/m.exec(readFileSync("/proc/cpuinfo", "utf8"))?.[1].trim() ?? "";
}

describe("the views under WebDriver", () => {
  let session;
  const children = new Set();

  // Starts a helper process that this file owns; every one is killed at the end.
  function start(command, args) {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"] });
    children.add(child);
    child.on("exit", () => children.delete(child));
    return child;
  }
  function stop(child) {
    child.kill("SIGKILL");
    children.delete(child);
  }

  // The first poll goes out at mount and the host answers within
  // milliseconds, too fast to read from outside; the messages the page sends
  // cannot be seen either, since the bridge entry point is frozen. So the
  // page's own bundle is started a second time in a same-origin frame (written
  // into an about:blank frame: the program refuses to navigate a frame
  // elsewhere) whose bridge, installed by a document-start hook, holds every
  // message with its send time; the hook also records each text the
  // temperature line takes. The test hands held messages to the real bridge
  // when it chooses. The page asks nothing again while its answer is out, so a
  // test that counts the calls of each second has every call answered at once
  // (`answerAll`).
  const openFrame = (answerAll = false) =>
    openPageFrame(
      session,
      `window.__held = [];
      window.__orbelPost = (message) => {
        window.__held.push({ ...message, at: performance.now() });
        if (${answerAll}) setTimeout(() => window["_" + message.callback](null), 5);
      };
      window.__lines = [];
      new MutationObserver(() => {
        const line = document.querySelector("#root > div > div:nth-child(2) > div:last-child > p")?.textContent;
        if (line !== undefined && window.__lines[window.__lines.length - 1] !== line) window.__lines.push(line);
      }).observe(document, { subtree: true, childList: true, characterData: true });`,
    );
  const closeFrame = () => session.execute(`document.querySelector("#e2e-frame")?.remove();`);
  const FRAME = `const w = document.querySelector("#e2e-frame").contentWindow;`;

  const read = () => session.execute(READ_PAGE);
  const click = (label) => session.execute(CLICK, [label]);
  async function show(view) {
    const label = view === "monitor" ? "Monitoreo" : "Especificaciones";
    await click(label);
    await waitFor(async () => (await read()).items.find((i) => i.selected)?.label === label, 5000, `the ${label} view`);
  }

  before(async () => {
    session = await startProgramSession();
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
  });

  after(async () => {
    for (const child of children) child.kill("SIGKILL");
    await session?.end();
  });

  describe("shell", () => {
    test("the first screen: Monitoreo active and the loading line until the host answers", async (t) => {
      t.after(() => closeFrame());
      await openFrame();
      const first = await waitFor(
        () => session.execute(`${FRAME}
          const li = [...w.document.querySelectorAll("#root li")];
          const held = (cmd) => w.__held.some((m) => m.cmd === cmd);
          if (!li.length || !held("get_cpu_temperature") || !held("plugin:system-info|cpu_info")) return null;
          return { lines: w.__lines, held: w.__held.map((m) => [m.cmd, m.at]),
                   items: li.map((l) => [l.textContent.trim(), l.getAttribute("aria-selected"), l.classList.length > 0]),
                   h3: [...w.document.querySelectorAll("#root h3")].map((h) => h.textContent) };`),
        10000,
        "the page's first screen in the frame",
      );
      assert.deepEqual(first.items, [["Monitoreo", "true", true], ["Especificaciones", "false", false], ["Procesos", "false", false], ["Rendimiento", "false", false], ["Servicios", "false", false]]);
      assert.deepEqual(first.h3, ["Procesador", "Tarjeta grafica"]);
      assert.deepEqual(first.lines, [LOADING]);
      // Held calls pile up a second at a time while a slow machine answers WebDriver;
      // the temperature goes out with the first second's other calls.
      const firstAt = (cmd) => first.held.find(([held]) => held === cmd)[1];
      const apart = Math.abs(firstAt("get_cpu_temperature") - firstAt("plugin:system-info|cpu_info"));
      assert.ok(apart < 200, `a poll sent at mount, ${apart} ms from the first processor call`);

      // Hand the held calls to the real bridge; their answers go back to the
      // frame. The page shows a second's answers together, so the poll's
      // reading appears once every call sent with it is answered.
      await session.execute(`${FRAME}
        w.__held.forEach((message, i) => {
          const ok = 4200000000 + Math.floor(Math.random() * 1e7) + 2 * i, err = ok + 1;
          window["_" + ok] = (v) => { delete window["_" + ok]; delete window["_" + err]; w["_" + message.callback](v); };
          window["_" + err] = (v) => { delete window["_" + ok]; delete window["_" + err]; w["_" + message.error](v); };
          const { at, callback, error, ...rest } = message;
          window.__orbelPost({ ...rest, callback: ok, error: err });
        });`);
      const lines = await waitFor(
        () => session.execute(`${FRAME} return w.__lines.length > 1 ? w.__lines : null;`),
        10000,
        "the answered temperature line in the frame",
      );
      assert.equal(lines[0], LOADING);
      assert.equal(lines.length, 2, JSON.stringify(lines));
      assert.notEqual(lines[1], LOADING);
    });

    test("the temperature line shows the host's answer", async () => {
      const answer = await hostAnswer("get_cpu_temperature");
      const line = await waitFor(async () => {
        const { line } = await read();
        return line !== LOADING || answer.ok && answer.value === null ? line : null;
      }, 10000, "the first temperature answer");
      if (!answer.ok) assert.equal(line, TEMPERATURE_ERROR);
      else if (answer.value === null) assert.equal(line, LOADING);
      else assert.match(line, /^Temperatura de la CPU: -?\d+\.\d°C$/);
    });

    test("a click on the other item switches views; on the shown one changes nothing", async () => {
      await show("monitor");
      await session.execute(MARK_VIEW);
      await click("Monitoreo");
      // A view made anew would replace it at once: nothing comes to wait for.
      await sleep(300);
      assert.ok(await session.execute(VIEW_MARKED), "the monitoring view was not created again");

      await click("Especificaciones");
      const shown = await waitFor(async () => {
        const page = await read();
        return page.items[1].background === ACCENT && page.items[0].background === "rgba(0, 0, 0, 0)" ? page : null;
      }, 5000, "the blue item to move");
      assert.deepEqual(
        shown.items.map(({ label, classed, selected }) => [label, classed, selected]),
        [["Monitoreo", false, false], ["Especificaciones", true, true], ["Procesos", false, false], ["Rendimiento", false, false], ["Servicios", false, false]],
      );
      assert.deepEqual(shown.h3, SPECS_HEADINGS);
      assert.equal(shown.headers, null, "the process table went with its view");
      assert.ok(!(await session.execute(VIEW_MARKED)));

      await click("Monitoreo");
      const back = await waitFor(async () => {
        const page = await read();
        return page.headers ? page : null;
      }, 5000, "the monitoring view again");
      assert.deepEqual(back.h3, ["Procesador", "Tarjeta grafica"]);
      assert.equal(back.items[0].selected, true);
    });

    test("the keyboard switches views: Enter on a focused item", async () => {
      await show("monitor");
      const item = await session.execute(`
        const li = [...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === "Especificaciones");
        li.focus();
        return li;`);
      assert.ok(await session.execute("return document.activeElement.textContent.trim() === 'Especificaciones'"));
      // A key typed into the window by the X server, as a user would.
      const [window] = await programWindows();
      await xdotool("windowfocus", "--sync", window);
      await xdotool("key", "--clearmodifiers", "Return");
      try {
        await waitFor(async () => (await read()).items[1].selected, 3000, "Enter to switch");
      } catch {
        // Some X setups drop synthetic keys sent to a window: the driver types instead.
        await session.send("POST", `/element/${item[ELEMENT]}/value`, { text: "\uE007" });
        await waitFor(async () => (await read()).items[1].selected, 3000, "Enter to switch");
      }
      assert.deepEqual((await read()).h3, SPECS_HEADINGS);
      await session.execute("document.activeElement.blur();"); // later screenshots show no focus ring
    });
  });

  describe("monitoring view", () => {
    before(() => show("monitor"));

    test("shows its panels, readings and a table of three real processes", async () => {
      const page = await waitFor(async () => {
        const p = await read();
        return p.rows?.length === 3 ? p : null;
      }, 10000, "three process rows");
      assert.deepEqual(page.h2, [HEADING]);
      assert.deepEqual(page.h3, ["Procesador", "Tarjeta grafica"]);
      assert.deepEqual(page.headers, TABLE_HEADERS);
      for (const panel of [page.processor, page.graphics]) {
        assert.equal(panel.legend, LEGEND);
        assert.deepEqual(panel.rows.map(([name]) => name), READING_NAMES);
      }
      assert.match(page.processor.gauge, /^\d+%$/);
      const [temperature, cpu, adapters, readings] = await Promise.all(
        ["get_cpu_temperature", "cpu_info", "gpu_info", "cpu_readings"].map(hostAnswer));
      const graphics = [page.graphics.gauge, ...page.graphics.rows.map(([, text]) => text)];
      if (!adapters.ok || adapters.value.length === 0) assert.deepEqual(graphics, ["N/A", "N/A", "N/A", "N/A"]);
      else {
        // Live figures move between the page's answer and ours: their forms only.
        [/^\d+%$/, /^-?\d+°C$/, /^\d+MHz$/, /^\d+(RPM|%)$/].forEach((form, i) =>
          assert.match(graphics[i], new RegExp(`${form.source}|^N/A$`)));
      }

      const [tempText, clockText, fanText] = page.processor.rows.map(([, text]) => text);
      assert.equal(tempText, temperature.ok && typeof temperature.value === "number" ? `${Math.round(temperature.value)}°C` : "N/A");
      const mhz = cpu.value.cpus[0]?.frequency;
      if (!existsSync("/sys/devices/system/cpu/cpu0/cpufreq") && mhz > 0) assert.equal(clockText, `${mhz}MHz`);
      else assert.match(clockText, /^(\d+MHz|N\/A)$/);
      if (readings.ok && typeof readings.value.fan_speed === "number") {
        // The readings' first answer may land just after the rows we read.
        await waitFor(async () => /^\d+RPM$/.test((await read()).processor.rows[2][1]) || null, 3000, "the processor fan in RPM");
      } else assert.equal(fanText, "N/A");

      const running = [...runningNames()].map(capitalizeFirst);
      for (const [name, cpuCell, gpuCell, ram, written, readRate] of page.rows) {
        assert.match(cpuCell, /^\d+%$/);
        assert.match(gpuCell, /^(\d+%|N\/A)$/);
        assert.match(ram, /^\d+MB$/);
        assert.match(written, /^\d+KB\/s$/);
        assert.match(readRate, /^\d+KB\/s$/);
        assert.ok(name.length > 0);
      }
      assert.ok(
        page.rows.some(([name]) => running.some((comm) => name.startsWith(comm))),
        `a row names a running process: ${JSON.stringify(page.rows)}`,
      );
      const palette = await session.execute(`
        const style = (el) => getComputedStyle(el);
        const panel = [...document.querySelectorAll("#root h3")].find((h) => h.textContent === "Procesador").parentElement;
        return [style(document.body).backgroundColor, style(document.documentElement).color,
                style(panel).backgroundColor, style(document.querySelector("#root > div > div")).backgroundColor,
                style(document.querySelector("#root li[aria-selected=true]")).backgroundColor];`);
      assert.deepEqual(palette, ["rgb(15, 15, 15)", "rgb(246, 246, 246)", "rgb(33, 33, 33)", "rgb(33, 33, 33)", ACCENT]);
      await painted(session); // painting trails the DOM by a frame or more
      saveScreenshot("monitor-view.png", await session.screenshot());
    });

    test("asks for the processor and the processes together once a second, and no refresh", async (t) => {
      t.after(() => closeFrame());
      await openFrame(true);
      const sent = await waitFor(
        () => session.execute(`${FRAME}
          const held = w.__held.map(({ cmd, at }) => [cmd.replace("plugin:system-info|", ""), at]);
          return held.filter(([cmd]) => cmd === "top_processes").length >= 3 ? held : null;`),
        10000,
        "three snapshot calls from the frame",
      );
      // The host renews its figures each second by itself.
      assert.deepEqual(sent.filter(([cmd]) => cmd.startsWith("refresh_")), [], "no refresh asked");
      const timesOf = (command) => sent.filter(([cmd]) => cmd === command).map(([, at]) => at);
      const [times, processor] = [timesOf("top_processes"), timesOf("cpu_info")];
      // A second's calls go out in one run, the processor's beside the processes'.
      for (const at of times) assert.ok(processor.some((p) => Math.abs(p - at) < 50), `a processor call beside the one at ${at} ms`);
      for (let i = 1; i < times.length; i++) {
        const gap = times[i] - times[i - 1];
        assert.ok(gap > 600 && gap < 2500, `about a second between snapshots: ${gap} ms`);
      }
    });

    test("asks for the panel readings about once a second each", async (t) => {
      t.after(() => closeFrame());
      await openFrame(true);
      const sent = await waitFor(
        () => session.execute(`${FRAME}
          const held = w.__held.map(({ cmd, at }) => [cmd, at]);
          return held.filter(([cmd]) => cmd === "gpu_info").length >= 3 ? held : null;`),
        10000,
        "three GPU readings calls from the frame",
      );
      for (const command of ["gpu_info", "cpu_readings"]) {
        const times = sent.filter(([cmd]) => cmd === command).map(([, at]) => at);
        assert.ok(times.length >= 2, `${command} asked: ${times.length}`);
        for (let i = 1; i < times.length; i++) {
          const gap = times[i] - times[i - 1];
          assert.ok(gap > 600 && gap < 2500, `about a second between ${command} calls: ${gap} ms`);
        }
      }
    });

    test("a process that starts holding 2 GB joins the table, and leaves it when it ends", async () => {
      const name = `orbelhog${Math.floor(1000 + Math.random() * 9000)}`;
      const shown = capitalizeFirst(name);
      const hog = start("/usr/bin/python3", [
        "-c",
        `import ctypes, sys, time
ctypes.CDLL(None).prctl(15, sys.argv[1].encode(), 0, 0, 0)
b = b"\\x01" * (2 * 1024 ** 3)
print("ready", flush=True)
time.sleep(120)`,
        name,
      ]);
      try {
        await new Promise((resolve, reject) => {
          hog.stdout.once("data", resolve);
          hog.once("exit", (code) => reject(new Error(`the memory hog ended early (${code})`)));
          // Filling 2 GB takes a second on a quiet machine and fifteen on a loaded one.
          setTimeout(() => reject(new Error("the memory hog did not get ready")), 60000);
        });
        const since = Date.now();
        // A row shown before "ready" may carry the memory of a half-filled buffer.
        const row = await waitFor(
          async () => (await read()).rows?.find(([n, , , ram]) => n === shown && parseInt(ram, 10) >= 2048),
          6000,
          `${shown} with its 2 GB in the process table`,
        );
        const seenAfter = Date.now() - since;
        assert.match(row[3], /^\d+MB$/);
        assert.ok(parseInt(row[3], 10) < 2300, `resident memory in MB: ${row[3]}`);
        // A process without a DRM file has no GPU share to show.
        assert.equal(row[2], "N/A");
        // One narrow answer a second: the row is there by the second tick.
        assert.ok(seenAfter < 2000, `${shown} joined the table after ${seenAfter} ms`);
        stop(hog);
        await waitFor(async () => !(await read()).rows?.some(([n]) => n === shown), 6000, `${shown} to leave the table`);
      } finally {
        stop(hog);
      }
    });

    test("busy processes lift the load gauge by their share of the whole processor", async () => {
      const load = async () => Number((await read()).processor.gauge.replace("%", ""));
      // The gauge is every logical processor's mean: a few kept busy (the machine may be
      // shared) lift it by about their share of all, whichever processors they run on.
      const logical = cpus().length;
      const busy = Math.min(4, logical);
      const least = Math.floor((80 * busy) / logical);
      const hogs = Array.from({ length: busy }, () => start(process.execPath, ["-e", "for (;;) {}"]));
      try {
        const seen = await waitFor(async () => {
          const value = await load();
          return value >= least ? value : null;
        }, 8000, `the load gauge at ${least}% or more with ${busy} of ${logical} processors busy`);
        assert.ok(seen <= 100);
      } finally {
        hogs.forEach(stop);
      }
    });
  });

  describe("specifications view", () => {
    before(() => show("info"));

    test("shows this machine's processor, GPU, board (else system name), memory and largest disk", async () => {
      const [renderer, board, name, disks] = await Promise.all([
        hostAnswer("get_gpu_renderer"),
        hostAnswer("get_board_name"),
        hostAnswer("name"),
        hostAnswer("disks"),
      ]);
      const expectGpu = renderer.ok && typeof renderer.value === "string" && renderer.value !== "";
      const page = await waitFor(async () => {
        const p = await read();
        const b = p.boxes;
        return b["Procesador"] && (!expectGpu || b["Tarjeta Grafica"]) && b["Memoria RAM"] !== "GB" ? p : null;
      }, 10000, "the filled specifications");
      assert.deepEqual(page.h2, [HEADING]);
      assert.deepEqual(page.h3, SPECS_HEADINGS);
      assert.equal(page.boxes["Procesador"], cpuModelName());

      const gpu = page.boxes["Tarjeta Grafica"];
      if (expectGpu) {
        assert.ok(gpu.endsWith(` (${renderer.value})`), `the renderer in ${gpu}`);
        assert.equal(gpu, capitalizeFirst(gpu));
        assert.ok(gpu[0] === gpu[0].toUpperCase());
        if (/llvmpipe/i.test(renderer.value)) assert.match(gpu, /^Llvmpipe /);
      } else {
        assert.equal(gpu, "");
      }

      const boardShown = board.ok && typeof board.value === "string" ? board.value : (name.value ?? "");
      await waitFor(async () => (await read()).boxes["Placa Base"] === boardShown, 5000, `Placa Base ${boardShown}`);
      assert.equal(page.boxes["Memoria RAM"], `${Math.round(memTotalBytes() / 1024 ** 3)}GB`);
      const largest = Math.max(...disks.value.map((d) => d.total_space));
      const storage = disks.value.length ? `${Math.round(largest / (988 * 989 * 989))}GB` : "20GB";
      await waitFor(async () => (await read()).boxes["Almacenamiento"] === storage, 5000, `storage ${storage}`);

      await painted(session); // painting trails the DOM by a frame or more
      const [window] = await programWindows();
      saveScreenshot("specs-view.png", await windowScreenshot(window));
    });
  });
});
