// What assistive technology and the keyboard meet in the real engine: roles, names and
// values as WebKit computes them (WebDriver's computed role and label), and the keyboard
// path with keys typed into the window by the X server.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { programWindows, saveScreenshot, settled, startProgramSession, waitFor, windowScreenshot, xdotool } from "./program.mjs";

describe("accessibility and keyboard under WebDriver", () => {
  let session;
  let window;

  before(async () => {
    session = await startProgramSession();
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
    [window] = await programWindows();
  });

  after(async () => {
    await session?.end();
  });

  const computed = (selector) => session.computed(selector);
  const attributes = (selector, names) =>
    session.execute(
      `return [...document.querySelectorAll(arguments[0])].map((el) => arguments[1].map((n) => el.getAttribute(n)));`,
      [selector, names],
    );
  const VALUE = ["aria-valuenow", "aria-valuemin", "aria-valuemax", "aria-valuetext"];

  describe("roles, names and values", () => {
    test("the page speaks Spanish", async () => {
      assert.equal(await session.execute("return document.documentElement.lang"), "es");
    });

    test("each round gauge is a meter named by what it measures, with its value", async () => {
      assert.deepEqual(await computed("svg[role]"), [
        ["meter", "Carga del procesador"],
        ["meter", "Carga de la tarjeta gráfica"],
      ]);
      const [cpu, gpu] = await attributes("svg[role]", VALUE);
      const shown = await session.execute(`return [...document.querySelectorAll("svg[role] text")].map((t) => t.textContent);`);
      assert.match(cpu[3], /^\d+%$/);
      assert.equal(cpu[3], shown[0]);
      assert.deepEqual(cpu.slice(1, 3), ["0", "100"]);
      assert.equal(Number(cpu[0]), Math.min(100, parseInt(cpu[3], 10)));
      // With no adapter figures the gauge says so and claims no value.
      if (gpu[3] === "N/A") assert.equal(gpu[0], null);
      else assert.equal(Number(gpu[0]), Math.min(100, parseInt(gpu[3], 10)));
    });

    test("each reading bar is a meter named by its label, carrying its text", async () => {
      const bars = await computed("[role=meter]:not(svg)");
      assert.deepEqual(bars, ["Temperatura", "Reloj", "Ventilador", "Temperatura", "Reloj", "Ventilador"].map((name) => ["meter", name]));
      const values = await attributes("[role=meter]:not(svg)", VALUE);
      const texts = await session.execute(
        `return [...document.querySelectorAll("[role=meter]:not(svg)")].map((bar) => bar.previousElementSibling.lastElementChild.textContent);`,
      );
      values.forEach(([now, min, max, text], i) => {
        assert.equal(text, texts[i]);
        assert.deepEqual([min, max], ["0", "100"]);
        if (text === "N/A") assert.equal(now, null, `bar ${i} without a reading claims no value`);
        else assert.match(now, /^\d+$/);
      });
    });

    test("the process table is named and its header cells are column headers", async () => {
      assert.deepEqual(await computed("table"), [["table", "Procesos principales"]]);
      // WebKit's computed label of a header cell is empty whatever its text: the role only.
      const headers = await computed("thead tr > *");
      assert.ok(headers.length >= 5);
      assert.deepEqual(headers.map(([role]) => role), headers.map(() => "columnheader"));
    });

    test("the navigation is a column of tabs and the view its panel; the temperature line has a status region", async () => {
      assert.deepEqual(await computed("[role=tablist]"), [["tablist", "Vistas"]]);
      assert.deepEqual(await computed("[role=tab]"), [["tab", "Monitoreo"], ["tab", "Especificaciones"], ["tab", "Procesos"], ["tab", "Rendimiento"], ["tab", "Servicios"]]);
      assert.deepEqual(await computed("[role=tabpanel]"), [["tabpanel", "Monitoreo"]]);
      assert.deepEqual((await computed("[role=status]")).map(([role]) => role), ["status"]);
      assert.deepEqual(await attributes("[role=status]", ["aria-live"]), [[null]]); // polite by its role
    });
  });

  describe("keyboard", () => {
    // What has the focus: a tab by its text, the panel, or nothing; and whether the
    // document has it at all.
    const FOCUS = `
      const el = document.activeElement;
      const what = !el || el === document.body ? "nothing"
        : el.getAttribute("role") === "tab" ? "tab " + el.textContent.trim()
        : el.getAttribute("role") === "tabpanel" ? "panel" : el.tagName;
      const selected = document.querySelector("[role=tab][aria-selected=true]").textContent.trim();
      return { what, selected, page: document.hasFocus() };`;
    const focus = () => session.execute(FOCUS);
    async function key(name, expected) {
      await xdotool("key", "--clearmodifiers", name);
      return waitFor(async () => {
        const now = await focus();
        return now.what === expected.what && now.selected === expected.selected ? now : null;
      }, 3000, `${name} to give ${JSON.stringify(expected)}`).catch(async (error) => {
        error.message += `; focus is ${JSON.stringify(await focus())}`;
        throw error;
      });
    }

    before(async () => {
      await session.execute("document.activeElement?.blur();");
      await xdotool("windowfocus", "--sync", window);
      await waitFor(() => session.execute("return document.hasFocus();"), 5000, "the page to have the keyboard");
    });

    test("Tab, shift+Tab, the arrows, Home, End and Return", async () => {
      const at = (what, selected = "Monitoreo") => ({ what, selected });
      await key("Tab", at("tab Monitoreo"));
      await key("Tab", at("panel"));
      await key("Tab", at("tab Monitoreo"));
      await key("shift+Tab", at("panel"));
      await key("shift+Tab", at("tab Monitoreo"));
      await key("Down", at("tab Especificaciones"));
      await key("Down", at("tab Procesos"));
      await key("Down", at("tab Rendimiento"));
      await key("Down", at("tab Servicios"));
      await key("Down", at("tab Monitoreo"));
      await key("End", at("tab Servicios"));
      await key("Up", at("tab Rendimiento"));
      await key("Up", at("tab Procesos"));
      await key("Up", at("tab Especificaciones"));
      await key("Return", at("tab Especificaciones", "Especificaciones"));
      assert.ok(await session.execute(`return [...document.querySelectorAll("h3")].some((h) => h.textContent === "Placa Base");`));
      await key("Home", at("tab Monitoreo", "Especificaciones"));
      // Tab leaves the column from wherever the arrows were, and comes back at the shown view.
      await key("Tab", at("panel", "Especificaciones"));
      await key("shift+Tab", at("tab Especificaciones", "Especificaciones"));
      await key("Up", at("tab Monitoreo", "Especificaciones"));
      await key("space", at("tab Monitoreo", "Monitoreo"));
      assert.ok(await session.execute(`return !!document.querySelector("table");`));
    });

    test("twenty Tabs and twenty shift+Tabs never lose the focus", async () => {
      for (const step of ["Tab", "shift+Tab"]) {
        const seen = [];
        for (let i = 0; i < 20; i++) {
          const was = (await focus()).what;
          await xdotool("key", "--clearmodifiers", step);
          // Each step moves the focus between the current tab and the panel.
          const now = await waitFor(async () => {
            const f = await focus();
            return f.what !== was ? f : null;
          }, 3000, `${step} ${i + 1} to move the focus from ${was}`);
          assert.ok(now.what !== "nothing" && now.page, `${step} ${i + 1}: ${JSON.stringify(now)}`);
          seen.push(now.what);
        }
        const { selected } = await focus();
        assert.deepEqual(new Set(seen), new Set([`tab ${selected}`, "panel"]));
      }
    });

    test("the focus ring is solid, at least 3:1 against what it sits on, and inside the window", async () => {
      const ring = async () =>
        session.execute(`
          const el = document.activeElement;
          const style = getComputedStyle(el);
          const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 4).map(Number);
          const luminance = ([r, g, b]) => [r, g, b].map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; })
            .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
          // The colour under the ring: the element's own, else the nearest painted ancestor's.
          let under = el;
          while (under && (() => { const c = rgb(getComputedStyle(under).backgroundColor); return c.length === 4 && c[3] === 0; })()) under = under.parentElement;
          const back = rgb(getComputedStyle(under ?? document.body).backgroundColor);
          const ring = rgb(style.outlineColor);
          const [hi, lo] = [luminance(ring), luminance(back)].sort((a, b) => b - a);
          const box = el.getBoundingClientRect();
          const offset = parseFloat(style.outlineOffset), width = parseFloat(style.outlineWidth);
          const reach = Math.max(0, offset + width); // how far the ring reaches past the border box
          return { style: style.outlineStyle, width, contrast: (hi + 0.05) / (lo + 0.05),
                   inside: box.left - reach >= 0 && box.top - reach >= 0 && box.right + reach <= innerWidth };`);
      const rings = {};
      // The current (blue) item, the other item on the sidebar, the panel on the page.
      await key("Tab", { what: "tab Monitoreo", selected: "Monitoreo" }).catch(() => {});
      while ((await focus()).what !== "tab Monitoreo") await xdotool("key", "Tab");
      rings.current = await ring();
      await settled(session); // the ring eases in with the item's transition
      saveScreenshot("focus-ring-current-item.png", await windowScreenshot(window));
      await xdotool("key", "Down");
      await waitFor(async () => (await focus()).what === "tab Especificaciones", 3000, "the other item");
      rings.other = await ring();
      await settled(session); // the item's colour eases in
      saveScreenshot("focus-ring-item.png", await windowScreenshot(window));
      await xdotool("key", "Tab");
      await waitFor(async () => (await focus()).what === "panel", 3000, "the panel");
      rings.panel = await ring();
      await settled(session);
      saveScreenshot("focus-ring-panel.png", await windowScreenshot(window));
      for (const [where, r] of Object.entries(rings)) {
        assert.equal(r.style, "solid", where);
        assert.ok(r.width >= 2, `${where}: ${r.width}px`);
        assert.ok(r.contrast >= 3, `${where}: ${r.contrast.toFixed(2)}:1`);
        assert.ok(r.inside, `${where} ring inside the window`);
      }
    });
  });
});
