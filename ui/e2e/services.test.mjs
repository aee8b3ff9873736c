// The services view in the real program. This machine runs no systemd (no system bus):
// the view says so in the host's one line, and the other views work as before. Then the
// page runs again in a frame over the window whose bridge answers the services commands
// itself (units with long names, every state, a journal of long lines) and hands every
// other command to the real host: the full view must fit the window at its first size and
// maximised, stop only after its question, show a refusal, and select a unit's main
// process in "Procesos"; once the view is hidden nothing about services is asked.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { FAULTS } from "./fit.mjs";
import { openPageFrame, painted, programWindows, saveScreenshot, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

// The host's one line on a machine without systemd: the plug-in's reason, or, in a
// build without the plug-in, the router's error for it.
const NO_SYSTEMD = "Este equipo no usa systemd: no hay servicios que mostrar";
const NO_PLUGIN = "plugin services not found";
const NO_USER_MANAGER = "No hay un gestor de servicios del usuario en esta sesión";

const FRAME = `const w = document.querySelector("#e2e-frame").contentWindow;`;

// What the services view shows, in the window's document or the frame's (argument 0).
const READ_VIEW = `
  const doc = arguments[0] ? document.querySelector("#e2e-frame").contentDocument : document;
  const win = doc.defaultView;
  const panel = doc.querySelector("#services-scope-panel");
  if (!panel) return null;
  const view = panel.parentElement;
  const lines = (el) => {
    const range = doc.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  };
  const grid = panel.querySelector("[role=grid]");
  const rows = grid ? [...grid.querySelectorAll("[role=row][data-index]")] : [];
  const dialog = doc.querySelector("[role=dialog]");
  return {
    heading: view.querySelector("h2")?.textContent,
    tabs: [...view.querySelectorAll("[role=tablist] [role=tab]")].map((t) => [t.textContent, t.getAttribute("aria-selected")]),
    line: panel.tagName === "P" ? { text: panel.textContent, title: panel.title, lines: lines(panel) } : null,
    grid: !!grid,
    inputs: view.querySelectorAll("input").length,
    // The toolbar's and the actions' (not the tabs, the process link or the question's).
    buttons: [...panel.querySelectorAll(":scope > div > button")].map((b) => [b.textContent, b.disabled]),
    count: panel.querySelector("p")?.textContent ?? null,
    rows: rows.map((r) => ({ cells: [...r.children].map((c) => c.textContent), selected: r.getAttribute("aria-selected") === "true" })),
    details: (() => {
      const s = panel.querySelector("section");
      if (!s) return null;
      return {
        fields: Object.fromEntries([...s.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
        journal: [...s.querySelectorAll("[role=log] > div")].map((d) => d.textContent),
        scrolledToEnd: (() => { const l = s.querySelector("[role=log]"); return l && l.scrollTop + l.clientHeight >= l.scrollHeight - 4; })(),
      };
    })(),
    alert: [...panel.querySelectorAll(":scope > [role=alert]")].map((a) => a.textContent),
    status: panel.querySelector("[role=status]")?.textContent ?? null,
    dialog: dialog && { text: [...dialog.querySelectorAll("p")].map((p) => p.textContent), focused: doc.activeElement?.textContent },
    wide: doc.scrollingElement.scrollWidth > win.innerWidth,
  };
`;

// A unit's main process: a process this test starts, named by its PID and its start
// (field 22 of /proc/PID/stat), as "Procesos" selects one.
function startTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
}

const LONG = "-con-un-nombre-mucho-mas-largo-que-su-columna-en-cualquier-tabla";
const STATES = [
  ["active", "running"], ["active", "exited"], ["inactive", "dead"], ["failed", "failed"], ["activating", "start"],
  ["deactivating", "stop-sigterm"], ["reloading", "reload"], ["maintenance", "maintenance"], ["refreshing", "refresh"],
];

// The units the frame's bridge answers: sixty, one with a long name and a long description,
// every state, and figures from none (no cgroup) to a busy service's.
function fakeUnits() {
  return Array.from({ length: 60 }, (_, i) => {
    const [active, sub] = STATES[i % STATES.length];
    const cgroup = active === "active" && i % 4 !== 1;
    return {
      unit: i === 7 ? `orbel-e2e${LONG}.service` : `orbel-e2e-${String(i).padStart(2, "0")}.service`,
      description: i === 7 ? `Una descripción larga${LONG}${LONG}` : `Servicio de prueba ${i}`,
      load: "loaded", active, sub,
      cpu_usage: cgroup ? (i * 7.3) % 100 : null,
      memory: cgroup ? (i + 1) * 37 * 1024 * 1024 * 10 : null,
      read_bytes: cgroup ? i * 123456789 : null,
      written_bytes: cgroup ? i * 98765 : null,
      tasks: cgroup ? i * 11 : null,
    };
  });
}

// The frame's bridge: the services commands answered from DATA (the host's order,
// search and window); a unit action held until the test says how it ends; every other
// command handed to the real host. When each services command was asked is kept.
function bridge(data) {
  return `
  const DATA = ${JSON.stringify(data)};
  const parent = window.parent;
  window.__servicesAsked = [];
  window.__answeredAt = [];
  window.__actions = [];
  const later = (f) => setTimeout(f, 20);
  const value = (row, key) => key === "name" ? row.unit : key === "state" ? row.active : (row[key] ?? -1);
  function units(args) {
    const filter = String(args.filter ?? "").toLowerCase();
    const rows = DATA.units.filter((u) => (!filter || (u.unit + "\\n" + u.description).toLowerCase().includes(filter)) && (!args.failed || u.active === "failed"));
    rows.sort((a, b) => {
      const x = value(a, args.sort), y = value(b, args.sort);
      const order = x < y ? -1 : x > y ? 1 : 0;
      return (args.descending ? -order : order) || (a.unit < b.unit ? -1 : 1);
    });
    return { available: true, scope: args.scope, total: rows.length, failed: DATA.units.filter((u) => u.active === "failed").length,
             rows: rows.slice(args.offset, args.offset + args.limit) };
  }
  window.__orbelPost = (message) => {
    const { cmd, callback, error, ...args } = message;
    const ok = (v) => { window.__answeredAt.push(Date.now()); window["_" + callback]?.(v); };
    const fail = (v) => { window.__answeredAt.push(Date.now()); window["_" + error]?.(v); };
    if (cmd.startsWith("plugin:services|")) {
      window.__servicesAsked.push([cmd, Date.now()]);
      if (cmd === "plugin:services|units") later(() => ok(units(args)));
      else if (cmd === "plugin:services|unit_details") {
        const row = DATA.units.find((u) => u.unit === args.unit);
        later(() => row ? ok({ ...row, ...DATA.details, unit: row.unit, description: row.description }) : fail("La unidad «" + args.unit + "» no existe"));
      } else window.__actions.push({ args, ok, fail });
      return;
    }
    const id = 4300000000 + Math.floor(Math.random() * 1e7) * 2;
    parent["_" + id] = (v) => { delete parent["_" + id]; delete parent["_" + (id + 1)]; ok(v); };
    parent["_" + (id + 1)] = (v) => { delete parent["_" + id]; delete parent["_" + (id + 1)]; fail(v); };
    parent.__orbelPost({ ...args, cmd, callback: id, error: id + 1 });
  };`;
}

describe("the services view under WebDriver", () => {
  let session;
  let window;
  let sleeper;

  const run = (script, args = []) => session.execute(script, args);
  const read = (inFrame = false) => run(READ_VIEW, [inFrame]);
  // "units" asked through the page's bridge: its answer, or { failed } with the host's error
  // (an answer holding "error" would read to the driver as its own failure).
  const askServices = (args) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
      const id = 3100000000 + Math.floor(Math.random() * 1e8) * 2;
      const forget = () => { delete window["_" + id]; delete window["_" + (id + 1)]; };
      window["_" + id] = (value) => { forget(); done(value); };
      window["_" + (id + 1)] = (error) => { forget(); done({ failed: typeof error === "string" ? error : error?.error ?? String(error) }); };
      window.__orbelPost({ ...arguments[0], cmd: "plugin:services|units", callback: id, error: id + 1 });`,
      [args],
    );
  const shot = async (name) => saveScreenshot(name, await windowScreenshot(window));
  const clickNav = (text, inFrame = false) =>
    run(`const doc = arguments[1] ? document.querySelector("#e2e-frame").contentDocument : document;
      [...doc.querySelectorAll("#root li[role=tab]")].find((l) => l.textContent.trim() === arguments[0]).click();`, [text, inFrame]);
  const clickButton = (text, inFrame = false) =>
    run(`const doc = arguments[1] ? document.querySelector("#e2e-frame").contentDocument : document;
      [...doc.querySelectorAll("#root button")].find((b) => b.textContent === arguments[0]).click();`, [text, inFrame]);

  before(async () => {
    session = await startProgramSession();
    await waitFor(() => run("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    [window] = await programWindows();
    sleeper = spawn("/bin/sleep", ["600"], { stdio: "ignore" });
  });

  after(async () => {
    sleeper?.kill("SIGKILL");
    await session?.end();
  });

  test("without systemd the view says so in the host's one line, and nothing else", async () => {
    await clickNav("Servicios");
    for (const [tab, scope, allowed] of [
      ["Sistema", "system", [NO_SYSTEMD, NO_PLUGIN]],
      ["Usuario", "user", [NO_SYSTEMD, NO_USER_MANAGER, NO_PLUGIN]],
    ]) {
      const answer = await askServices({ scope });
      const expected = answer?.available === false ? answer.reason : answer?.failed;
      assert.ok(allowed.includes(expected), `the host answered ${JSON.stringify(answer)}`);
      await run(`[...document.querySelectorAll("#root [role=tablist] [role=tab]")].find((t) => t.textContent === arguments[0]).click();`, [tab]);
      const view = await waitFor(async () => {
        const v = await read();
        return v?.line?.text === expected ? v : null;
      }, 10000, `the one line in "${tab}"`);
      assert.equal(view.heading, "Servicios");
      assert.deepEqual(view.tabs, [["Sistema", String(tab === "Sistema")], ["Usuario", String(tab === "Usuario")]]);
      assert.deepEqual(view.line, { text: expected, title: expected, lines: 1 });
      assert.deepEqual([view.grid, view.inputs, view.buttons], [false, 0, []]);
      assert.equal(view.wide, false);
      await painted(session);
      await shot(`services-${scope}-no-manager.png`);
    }
  });

  test("the other views work beside it", async () => {
    for (const [view, shown] of [
      ["Procesos", `return document.querySelectorAll("#root [role=grid] [role=row][data-index]").length > 3`],
      ["Monitoreo", `return document.querySelectorAll("#root table tbody tr").length === 3`],
      ["Especificaciones", `return [...document.querySelectorAll("#root h3")].some((h) => h.textContent === "Memoria RAM")`],
      ["Rendimiento", `return !!document.querySelector("#root [role=tabpanel] [role=tabpanel] canvas")`],
    ]) {
      await clickNav(view);
      await waitFor(() => run(shown), 15000, `the ${view} view's figures`);
    }
    await clickNav("Servicios");
    await waitFor(async () => (await read())?.line, 10000, "the services view again");
  });

  describe("with units, in a frame whose bridge answers for systemd", () => {
    let details;

    before(async () => {
      const pid = sleeper.pid;
      details = {
        since: Date.UTC(2026, 11, 18, 9, 30, 5),
        main_pid: pid,
        main_start_ticks: startTicks(pid),
        unit_file: `/usr/lib/systemd/system/orbel-e2e${LONG}${LONG}.service`,
        unit_file_state: "enabled",
        cgroup: "/system.slice/orbel-e2e.service",
        journal: Array.from({ length: 40 }, (_, i) => ({
          time: Date.UTC(2026, 11, 18, 9, 30, i),
          priority: [6, 6, 4, 3][i % 4],
          text: i % 5 === 0 ? `Línea ${i} muy larga: ${"abcdefghij".repeat(40)}` : `Línea ${i} del registro`,
        })),
        journal_error: null,
      };
      await openPageFrame(session, bridge({ units: fakeUnits(), details }));
      await waitFor(() => run(`${FRAME} return w.document.querySelectorAll("#root li[role=tab]").length === 5`), 15000, "the page in the frame");
    });

    // The frame over the whole window, at the window's size.
    async function fitFrame() {
      const size = await run(`
        const f = document.querySelector("#e2e-frame");
        f.style.cssText = "position:fixed;left:0;top:0;border:0;z-index:10;width:" + innerWidth + "px;height:" + innerHeight + "px";
        return [innerWidth, innerHeight];`);
      await waitFor(() => run(`${FRAME} return w.innerWidth === arguments[0] && w.innerHeight === arguments[1]`, size), 5000, "the frame's size");
      return size;
    }
    // The stop question names the whole unit, over as many lines as a long name takes (as
    // the process view's question does); everything else holds to the layout's rules.
    async function fits(what) {
      await painted(session);
      const faults = (await run(FAULTS)).filter((fault) => !fault.startsWith('p "¿Detener «'));
      assert.deepEqual(faults, [], `${what}: ${faults.join("\n")}`);
    }

    test("fits 900 × 650 with its rows, details and question; a stop waits for its answer", async () => {
      assert.deepEqual(await fitFrame(), [900, 650]);
      await clickNav("Servicios", true);
      let view = await waitFor(async () => {
        const v = await read(true);
        return v?.rows.length > 5 ? v : null;
      }, 10000, "the units in the frame");
      assert.equal(view.count, "60 unidades");
      assert.deepEqual(view.buttons.map(([text]) => text), ["Con fallo (7)", "Iniciar", "Detener", "Reiniciar", "Habilitar", "Deshabilitar"]);
      const states = new Set(view.rows.map((r) => r.cells[2]));
      for (const state of ["Activo", "Inactivo", "Con fallo", "Iniciándose", "Deteniéndose"]) assert.ok(states.has(state), [...states].join(", "));
      assert.ok(view.rows.some((r) => r.cells.slice(3).every((c) => c === "N/A")));
      await fits("the list");
      await shot("services-900x650-list.png");

      // The long-named unit, found by the search: chosen, its details and journal shown,
      // scrolled to the newest line.
      await run(`${FRAME} const i = w.document.querySelector("#root input[type=search]");
        i.value = "CON-UN-NOMBRE"; i.dispatchEvent(new w.Event("input", { bubbles: true }));`);
      await waitFor(async () => (await read(true))?.count === "1 unidad", 10000, "the search's one unit");
      await run(`${FRAME} [...w.document.querySelectorAll("#root [role=row][data-index]")].find((r) => r.textContent.includes(arguments[0])).click();`, [LONG]);
      view = await waitFor(async () => {
        const v = await read(true);
        return v?.details?.journal.length === 40 ? v : null;
      }, 10000, "the details with the journal");
      assert.equal(view.details.fields["PID principal"], String(sleeper.pid));
      assert.equal(view.details.fields["Al arrancar"], "Habilitado");
      assert.match(view.details.fields["En este estado desde"], /^\d\d\/\d\d\/2026 \d\d:\d\d:\d\d$/);
      assert.equal(view.details.scrolledToEnd, true);
      await fits("the details");
      await shot("services-900x650-details.png");

      // Detener asks first; Cancelar leaves the unit alone.
      await clickButton("Detener", true);
      view = await waitFor(async () => (await read(true))?.dialog ? read(true) : null, 5000, "the question");
      const unit = `orbel-e2e${LONG}.service`;
      assert.deepEqual(view.dialog, { text: [`¿Detener «${unit}»?`, "Los procesos del servicio terminarán."], focused: "Cancelar" });
      await fits("the question");
      await shot("services-900x650-question.png");
      await run(`${FRAME} [...w.document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Cancelar").click();`);
      await waitFor(async () => !(await read(true)).dialog, 5000, "the question to close");
      assert.equal(await run(`${FRAME} return w.__actions.length`), 0);

      // Asked again and confirmed: the stop goes, its button waits, then the refusal shows.
      await clickButton("Detener", true);
      await waitFor(async () => (await read(true)).dialog, 5000, "the question again");
      await run(`${FRAME} [...w.document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Detener").click();`);
      await waitFor(() => run(`${FRAME} return w.__actions.length === 1`), 5000, "the stop sent");
      assert.deepEqual(await run(`${FRAME} return w.__actions[0].args`), { scope: "system", unit, action: "stop" });
      view = await waitFor(async () => {
        const v = await read(true);
        return v.buttons.some(([text]) => text === "Deteniendo…") ? v : null;
      }, 5000, "the stop's button to wait");
      assert.deepEqual(view.buttons.find(([text]) => text === "Deteniendo…"), ["Deteniendo…", true]);
      const refusal = `El sistema no permitió detener «${unit}»`;
      await run(`${FRAME} w.__actions[0].fail(arguments[0]);`, [refusal]);
      view = await waitFor(async () => {
        const v = await read(true);
        return v.alert.length ? v : null;
      }, 5000, "the refusal");
      assert.deepEqual(view.alert, [refusal]);
      assert.deepEqual(view.buttons.find(([text]) => text === "Detener"), ["Detener", false]);
      await fits("the refusal");
      await shot("services-900x650-refusal.png");

      // Started: the host's new state goes into the status line, long as the name is.
      await clickButton("Iniciar", true);
      await waitFor(() => run(`${FRAME} return w.__actions.length === 2`), 5000, "the start sent");
      await run(`${FRAME} w.__actions[1].ok({ unit: arguments[0], action: "start", active: "active", sub: "running", unit_file_state: "enabled" });`, [unit]);
      view = await waitFor(async () => {
        const v = await read(true);
        return v.status ? v : null;
      }, 5000, "the status line");
      assert.equal(view.status, `Se inició «${unit}»: Activo`);
      assert.deepEqual(view.alert, []);
      await fits("the status line");
    });

    test("fits the maximised window too", async () => {
      const screen = (await xdotool("getdisplaygeometry")).split(" ");
      await xdotool("windowsize", window, screen[0], screen[1]);
      try {
        await waitFor(() => run("return innerWidth > 900 && innerHeight > 650"), 5000, "the larger window");
        const [width, height] = await fitFrame();
        await waitFor(async () => (await read(true))?.details?.journal.length === 40, 10000, "the details at the larger size");
        await fits(`${width} × ${height}`);
        await shot(`services-${width}x${height}-details.png`);
      } finally {
        await xdotool("windowsize", window, "900", "650");
        await waitFor(() => run("return innerWidth === 900 && innerHeight === 650"), 5000, "the window back at 900 × 650");
        await fitFrame();
      }
    });

    test("the main process's link selects it in Procesos, and the hidden view asks nothing", async () => {
      await run(`${FRAME} [...w.document.querySelectorAll("#root section dd button")].find((b) => b.textContent === arguments[0]).click();`, [String(sleeper.pid)]);
      const leftAt = await run(`${FRAME} return w.Date.now();`);
      const chosen = await waitFor(
        () => run(`${FRAME}
          const tab = w.document.querySelector("#root li[role=tab][aria-selected=true]")?.textContent.trim();
          const row = w.document.querySelector("#root [role=grid] [role=row][aria-selected=true]");
          return tab === "Procesos" && row ? row.children[1].textContent : null;`),
        15000,
        "the main process chosen in Procesos",
      );
      assert.equal(chosen, String(sleeper.pid));
      // Three seconds of the process view's answers: the services view asked nothing in them.
      await waitFor(
        () => run(`${FRAME} return new Set(w.__answeredAt.filter((t) => t > arguments[0]).map((t) => Math.floor(t / 1000))).size >= 4`, [leftAt]),
        20000,
        "four seconds of answers in Procesos",
      );
      const late = await run(`${FRAME} return w.__servicesAsked.filter(([, at]) => at > arguments[0]);`, [leftAt]);
      assert.deepEqual(late, []);
    });
  });
});
