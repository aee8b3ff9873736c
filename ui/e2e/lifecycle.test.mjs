// The program as a user starts it (no WebDriver): one window, closing it
// ends the process with 0, no display ends it with 101.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { TITLE, launch, programWindows, waitForWindow, xdotool } from "./program.mjs";

const run = promisify(execFile);

test("closing the window ends the program with status 0", async (t) => {
  const launched = launch();
  const { child, exited } = launched;
  t.after(() => child.kill());
  const [window] = await waitForWindow(launched, 45000);
  assert.equal(await xdotool("getwindowname", window), TITLE);
  // The application icon comes from the compiled-in copy: this build is not installed.
  const icon = await run("xprop", ["-id", window, "_NET_WM_ICON"]).then((r) => r.stdout, () => "");
  assert.match(icon, /Icon \(16 x 16\)/);
  assert.match(icon, /Icon \(128 x 128\)/);
  await xdotool("windowfocus", "--sync", window);
  await xdotool("key", "--clearmodifiers", "ctrl+w");
  const { code, signal } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});

test("a second launch shows the first window and opens no other", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "no session bus" }, async () => {
  const first = launch();
  try {
    const [window] = await waitForWindow(first, 45000);
    const second = launch();
    const { code } = await second.exited;
    assert.equal(code, 0);
    assert.deepEqual(await programWindows(), [window]);
    await xdotool("windowfocus", "--sync", window);
    await xdotool("key", "--clearmodifiers", "ctrl+q");
    assert.equal((await first.exited).code, 0);
  } finally {
    first.child.kill();
  }
});

test("without a display the program writes one line and ends with 101", async () => {
  const env = { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
  const { code, stderr } = await launch(env).exited;
  assert.equal(code, 101);
  const lines = stderr.split("\n").filter(Boolean);
  assert.equal(lines.length, 1, stderr);
  assert.match(lines[0], /^Tessavik Orbel: the GTK\/WebKit web-view shell could not start: cannot open display/);
  assert.deepEqual(await programWindows(), []);
});
