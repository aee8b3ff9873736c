// Every view at rest paints about once a second: a second's answers are applied
// together, nothing else moves (no transition on a software renderer, no
// blinking caret). The frames the window presents are counted as
// bench/cpu_use.sh counts them: bursts of X damage (bench/frame_count.c).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { programWindows, startProgramSession, waitFor } from "./program.mjs";

const run = promisify(execFile);
const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// Long enough that a frame more or less at either end weighs little.
const SECONDS = 10;
// Once a second, and a little more: a paint that a busy machine delays may land
// as two close frames, never as many.
const MOST_FRAMES_A_SECOND = 1.5;

// Each view, with what shows once its first answers are in (and, for the process list,
// its search field focused: its caret must not blink at rest).
const VIEWS = [
  ["Monitoreo", `return !!document.querySelector("#root table tbody tr")`],
  ["Especificaciones", `return [...document.querySelectorAll("#root h3")].some((h) => h.textContent === "Memoria RAM")`],
  [
    "Procesos",
    `const search = document.querySelector("#root input[placeholder='Buscar proceso']");
     if (!search || document.querySelectorAll("#root [role=row]").length <= 3) return false;
     search.focus();
     return document.activeElement === search;`,
  ],
  ["Rendimiento", `return !!document.querySelector("#root [role=tabpanel] [role=tabpanel] canvas")`],
  // Its units with the search focused, or, without systemd, the host's one line.
  [
    "Servicios",
    `const panel = document.querySelector("#root #services-scope-panel");
     if (!panel) return false;
     if (panel.tagName === "P") return panel.textContent !== "";
     const search = panel.querySelector("input[type=search]");
     if (panel.querySelector("p").textContent === "") return false;
     search.focus();
     return document.activeElement === search;`,
  ],
];

describe("paints at rest", () => {
  let folder;
  let frameCount;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "orbel-paints-"));
    frameCount = join(folder, "frame_count");
    await run("gcc", ["-O2", "-o", frameCount, join(root, "bench", "frame_count.c"), "-lX11", "-lXdamage"]);
  });
  after(() => rmSync(folder, { recursive: true, force: true }));

  test("every view paints at most a little more than once a second", async (t) => {
    const session = await startProgramSession();
    t.after(() => session.end());
    const [window] = await waitFor(programWindows, 15000, "the window");
    await waitFor(async () => (await session.execute(`return document.querySelectorAll("#root li[role=tab]").length`)) >= 5, 15000, "the navigation");
    for (const [view, shown] of VIEWS) {
      await session.execute(
        `[...document.querySelectorAll("#root li[role=tab]")].find((l) => l.textContent.trim() === arguments[0]).click();`,
        [view],
      );
      // Its first answers (the whole history, the first rows) are in: at rest from here.
      await waitFor(() => session.execute(shown), 15000, `the ${view} view's figures`);
      const { stdout } = await run(frameCount, [window, String(SECONDS)]);
      const perSecond = Number(stdout.trim().split(" ")[1]);
      t.diagnostic(`${view}: ${perSecond} frames a second`);
      assert.ok(perSecond <= MOST_FRAMES_A_SECOND, `${view} presented ${perSecond} frames a second at rest`);
    }
  });
});
