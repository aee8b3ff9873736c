// The process tree, the priority menu and the details in the real program: a parent this
// test starts with two sleeping children is found in the tree, collapsed and opened again;
// a child's priority is set to "Baja" through the menu, which the kernel then holds; the
// child's details show its command line. Then the tree, the groups and the details are
// laid out again over names far too long for their boxes, and checked to fit.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { FAULTS, FORWARD } from "./fit.mjs";
import { openPageFrame, painted, programWindows, saveScreenshot, startProgramSession, waitFor, windowScreenshot } from "./program.mjs";

const tag = Math.random().toString(36).slice(2, 8);
const PARENT = `orbel-e2e-parent-${tag}`;
const CHILD = `orbel-e2e-child-${tag}`;

// A process's figures as the kernel has them: /proc/PID/stat's fields after the name.
function statFields(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}
// Field 19 of stat (the third after the name is field 3).
const niceOf = (pid) => Number(statFields(pid)[19 - 3]);
const childrenOf = (parent) =>
  readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return Number(statFields(pid)[4 - 3]) === parent;
      } catch {
        return false; // gone meanwhile
      }
    })
    .map(Number)
    .sort((a, b) => a - b);

// The list as shown, by structure and text (class names are scoped per build); `doc` is
// the document to read (the window's, or the frame's).
const READ = (doc = "document") => `
  const doc = ${doc};
  const grid = doc.querySelector("[role=grid], [role=treegrid]");
  if (!grid) return null;
  const rows = [...grid.querySelectorAll("[role=row][data-index]")];
  const dialog = doc.querySelector("[role=dialog]");
  return {
    role: grid.getAttribute("role"),
    rows: rows.map((r) => ({
      pid: r.children[1].textContent, name: r.children[0].textContent, level: r.getAttribute("aria-level"),
      expanded: r.getAttribute("aria-expanded"), selected: r.getAttribute("aria-selected") === "true",
      nice: r.children[3].textContent, cpu: r.children[4].textContent, cpuTitle: r.children[4].title,
    })),
    status: doc.querySelector("[role=status]")?.textContent,
    menu: [...doc.querySelectorAll("[role=menuitemradio]")].map((i) => [i.textContent, i.getAttribute("aria-checked")]),
    dialog: dialog && {
      name: doc.getElementById(dialog.getAttribute("aria-labelledby"))?.textContent,
      fields: Object.fromEntries([...dialog.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent])),
    },
    focused: doc.activeElement?.getAttribute("role") === "row" ? doc.activeElement.children[1].textContent : null,
  };
`;

describe("the process tree, priority and details", () => {
  let session;
  let window;
  const folder = mkdtempSync(join(tmpdir(), "orbel-e2e-tree-"));
  let parent;
  let kids;

  const run = (script, args = []) => session.execute(script, args);
  const read = () => run(READ());
  const shot = async (name) => saveScreenshot(name, await windowScreenshot(window));
  // Acts on the row of `pid` in the window's document: `body` sees it as `row`.
  const onRow = (pid, body) =>
    run(`const row = [...document.querySelectorAll("[role=row][data-index]")].find((r) => r.children[1].textContent === arguments[0]);
      if (!row) return false;
      ${body}
      return true;`, [String(pid)]);
  const key = (key, init = {}) =>
    run(`document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], bubbles: true, cancelable: true, ...arguments[1] }));`, [key, init]);
  const clickSwitch = (label) => run(`[...document.querySelectorAll("[role=switch]")].find((b) => b.textContent === arguments[0]).click();`, [label]);

  before(async () => {
    // A shell under a name of its own that starts two sleepers under another and waits.
    symlinkSync("/bin/sh", join(folder, PARENT));
    symlinkSync("/bin/sleep", join(folder, CHILD));
    const child = join(folder, CHILD);
    parent = spawn(join(folder, PARENT), ["-c", `'${child}' 600 & '${child}' 601 & wait`], { stdio: "ignore" });
    kids = await waitFor(() => {
      const found = childrenOf(parent.pid);
      return found.length === 2 ? found : null;
    }, 5000, "the two children");
    session = await startProgramSession();
    await waitFor(() => run("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    [window] = await programWindows();
  });

  after(async () => {
    for (const pid of kids ?? []) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    parent?.kill("SIGKILL");
    await session?.end();
    rmSync(folder, { recursive: true, force: true });
  });

  test("finds the parent with its two children in the tree, and collapses and opens it", async () => {
    await run(`[...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === "Procesos").click();`);
    await waitFor(async () => (await read())?.rows.length > 0, 10000, "the process rows");
    await clickSwitch("Árbol");
    await run(`const i = document.querySelector("input[type=search]");
      i.value = arguments[0]; i.dispatchEvent(new Event("input", { bubbles: true }));`, [tag]);
    const pids = [parent.pid, ...kids].map(String);
    const view = await waitFor(async () => {
      const v = await read();
      return v?.role === "treegrid" && pids.every((pid) => v.rows.some((r) => r.pid === pid)) ? v : null;
    }, 10000, "the parent and its children in the tree");
    const [top, ...below] = pids.map((pid) => view.rows.find((r) => r.pid === pid));
    assert.equal(top.expanded, "true");
    for (const row of below) assert.equal(Number(row.level), Number(top.level) + 1, JSON.stringify(view.rows));
    // The rows above it are kept only to place it: the search matches it and its children.
    assert.ok(view.rows.indexOf(top) > 0, "the parent's ancestors come first");
    await painted(session);
    await shot("process-tree.png");

    assert.ok(await onRow(parent.pid, `row.querySelector("[data-twisty]").click();`));
    const closed = await waitFor(async () => {
      const v = await read();
      return v.rows.some((r) => r.pid === pids[0] && r.expanded === "false") && !v.rows.some((r) => pids.slice(1).includes(r.pid)) ? v : null;
    }, 10000, "the parent collapsed");
    const row = closed.rows.find((r) => r.pid === pids[0]);
    assert.match(row.cpu, /^Σ\d+%$/);
    await painted(session);
    await shot("process-tree-collapsed.png");

    // Right on the chosen row opens it again.
    assert.ok(await onRow(parent.pid, `row.click();`));
    await key("ArrowRight");
    await waitFor(async () => (await read()).rows.filter((r) => pids.includes(r.pid)).length === 3, 10000, "the parent open again");
    // The sums are the parent's and its two children's (checked once the tree is open
    // again, so the tests after this one find the children).
    assert.match(row.cpuTitle, /total de 3 procesos/);
  });

  test("sets a child's priority to Baja through the menu, and the kernel holds it", async () => {
    const [kid] = kids;
    assert.equal(niceOf(kid), 0);
    assert.ok(await onRow(kid, `row.click();
      const r = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 80, clientY: r.bottom }));`));
    const view = await waitFor(async () => {
      const v = await read();
      return v.menu.length ? v : null;
    }, 5000, "the menu");
    assert.deepEqual(view.menu.map(([, checked]) => checked), ["false", "false", "true", "false", "false"]);
    await painted(session);
    await shot("process-priority-menu.png");
    await run(`[...document.querySelectorAll("[role=menuitemradio]")].find((i) => i.textContent.includes("Baja") && !i.textContent.includes("Muy")).click();`);
    await waitFor(() => niceOf(kid) === 5, 5000, `nice 5 in /proc/${kid}/stat`);
    const after = await waitFor(async () => {
      const v = await read();
      return v.rows.find((r) => r.pid === String(kid))?.nice === "5" ? v : null;
    }, 5000, "the priority column at 5");
    assert.match(after.status, new RegExp(`\\(PID ${kid}\\) es ahora «Baja» \\(5\\)$`));
    assert.equal(niceOf(kids[1]), 0, "the other child keeps its priority");
  });

  test("opens the child's details on Return, with its command line; Escape gives the row back the focus", async () => {
    const [kid] = kids;
    assert.ok(await onRow(kid, `row.click(); row.focus();`));
    await key("Enter");
    const view = await waitFor(async () => {
      const v = await read();
      return v.dialog?.fields["Línea de órdenes"] ? v : null;
    }, 5000, "the details");
    assert.match(view.dialog.name, /^Detalles de /);
    assert.equal(view.dialog.fields["Línea de órdenes"], `${join(folder, CHILD)} 600`);
    assert.equal(view.dialog.fields["Prioridad"], "5 (Baja)");
    assert.match(view.dialog.fields["Proceso padre"], new RegExp(`\\(PID ${parent.pid}\\)$`));
    assert.match(view.dialog.fields["Inicio"], /^\d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d \(hace \d+ (s|min)\)$/);
    await painted(session);
    await shot("process-details.png");
    await key("Escape");
    const closed = await waitFor(async () => {
      const v = await read();
      return v.dialog === null ? v : null;
    }, 5000, "the details closed");
    assert.equal(closed.focused, String(kid));
  });

  test("shows the application groups", async () => {
    await clickSwitch("Aplicaciones");
    await run(`const i = document.querySelector("input[type=search]");
      i.value = ""; i.dispatchEvent(new Event("input", { bubbles: true }));`);
    const view = await waitFor(async () => {
      const v = await read();
      return v?.rows.some((r) => /^▸(Procesos del sistema|Otros procesos)\(\d+\)$/.test(r.name)) ? v : null;
    }, 10000, "the group rows");
    assert.ok(view.rows.every((r) => r.level === "1"), JSON.stringify(view.rows));
    await painted(session);
    await shot("process-groups.png");
  });

  describe("over names far too long for their boxes", () => {
    const FRAME = `const w = document.querySelector("#e2e-frame").contentWindow;`;
    const frameRun = (script, args = []) => run(`${FRAME} ${script}`, args);
    const frameRead = () => frameRun(READ("w.document"));

    before(async () => {
      await openPageFrame(session, FORWARD);
      await waitFor(() => frameRun(`return w.document.querySelectorAll("#root [role=tab]").length > 0`), 15000, "the page in the frame");
      await run(`const f = document.querySelector("#e2e-frame");
        f.style.cssText = "position:fixed;left:0;top:0;border:0;z-index:10;width:" + innerWidth + "px;height:" + innerHeight + "px";`);
      await frameRun(`[...w.document.querySelectorAll("#root [role=tab]")].find((t) => t.textContent.trim() === "Procesos").click();`);
      await waitFor(async () => (await frameRead())?.rows.length > 3, 10000, "the rows in the frame");
    });

    // Once two more beats have been answered (each refresh drawn whole), what does not fit.
    async function check(name) {
      const since = await frameRun(`return w.Date.now();`);
      await waitFor(
        () => frameRun(`return new Set(w.__answeredAt.filter((t) => t > arguments[0]).map((t) => Math.floor(t / 1000))).size >= 2`, [since]),
        15000,
        `two beats answered before ${name}`,
      );
      await painted(session);
      const faults = await run(FAULTS);
      saveScreenshot(name, await windowScreenshot(window));
      return faults;
    }

    test("the tree, its collapsed rows, the groups and the details fit at 900 × 650", async () => {
      const size = await run(`return [innerWidth, innerHeight]`);
      assert.deepEqual(size, [900, 650]);
      const faults = {};
      await frameRun(`[...w.document.querySelectorAll("[role=switch]")].find((b) => b.textContent === "Árbol").click();`);
      await waitFor(async () => (await frameRead())?.role === "treegrid", 10000, "the tree in the frame");
      // The first open row with children closed, so a row of sums shows.
      await frameRun(`w.document.querySelector("[role=row][aria-expanded=true] [data-twisty]")?.click();`);
      faults.tree = await check("process-tree-long-names.png");

      await frameRun(`[...w.document.querySelectorAll("[role=switch]")].find((b) => b.textContent === "Aplicaciones").click();`);
      await waitFor(async () => (await frameRead())?.rows.some((r) => /\(\d+\)$/.test(r.name)), 10000, "the groups in the frame");
      // The last group open, so its processes show under it.
      await frameRun(`[...w.document.querySelectorAll("[role=row][aria-expanded=false] [data-twisty]")].pop()?.click();`);
      faults.groups = await check("process-groups-long-names.png");

      await frameRun(`[...w.document.querySelectorAll("[role=switch]")].find((b) => b.textContent === "Aplicaciones").click();`);
      await waitFor(async () => (await frameRead())?.role === "grid", 10000, "the flat list in the frame");
      // A row drawn again between finding it and the double click takes the click with it: asked
      // again while no dialog shows. A loaded machine answers the details within seconds, not one.
      await waitFor(async () => {
        const v = await frameRead();
        if (!v?.dialog) {
          await frameRun(`w.document.querySelector("[role=row][data-index]")?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`);
          return null;
        }
        return v.dialog.fields["Línea de órdenes"];
      }, 15000, "the details in the frame");
      await frameRun(`[...w.document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Ver archivos abiertos").click();`);
      faults.details = await check("process-details-long-names.png");
      for (const [view, found] of Object.entries(faults)) if (!found.length) delete faults[view];
      assert.deepEqual(faults, {});
    });
  });
});
