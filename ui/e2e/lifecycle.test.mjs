// The program as a user starts it (no WebDriver): one window, closing it
// ends the process with 0, no display ends it with 101.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { TITLE, launch, programWindows, sleep, waitFor, waitForWindow, xdotool } from "./program.mjs";

const run = promisify(execFile);

// Ctrl+W to the window, until the program ends: a key sent while a loaded machine
// has not yet given the window the keyboard is lost, so it is sent again (at most
// six times, five seconds apart), and a program that never ends fails the test
// rather than holding the run.
async function closeWithKey(launched, window, t, key = "ctrl+w") {
  for (let attempt = 1; attempt <= 6; attempt++) {
    await xdotool("windowfocus", "--sync", window).catch(() => {});
    await xdotool("key", "--clearmodifiers", key).catch(() => {});
    const ended = await Promise.race([launched.exited, sleep(5000).then(() => null)]);
    if (ended) {
      if (attempt > 1) t.diagnostic(`${key} sent ${attempt} times`);
      return ended;
    }
  }
  throw new Error(`the program did not end after six ${key}:\n${launched.stderr()}`);
}

test("closing the window ends the program with status 0", async (t) => {
  const launched = launch();
  const { child } = launched;
  t.after(() => child.kill());
  const [window] = await waitForWindow(launched, 45000);
  assert.equal(await xdotool("getwindowname", window), TITLE);
  // The application icon comes from the compiled-in copy: this build is not installed.
  const icon = await run("xprop", ["-id", window, "_NET_WM_ICON"]).then((r) => r.stdout, () => "");
  assert.match(icon, /Icon \(16 x 16\)/);
  assert.match(icon, /Icon \(128 x 128\)/);
  const { code, signal } = await closeWithKey(launched, window, t);
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});

// Every process under `pid`, the program's web and network processes included.
async function tree(pid) {
  const children = await run("ps", ["-o", "pid=", "--ppid", String(pid)]).then(
    (r) => r.stdout.split("\n").map((line) => line.trim()).filter(Boolean),
    () => [],
  );
  const below = await Promise.all(children.map((child) => tree(Number(child))));
  return [pid, ...below.flat()];
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test("closing the window while the process table is being read ends the program at once", async (t) => {
  // Thousands of processes make each second's process refresh long enough
  // that a close lands during one at some of these moments.
  const sleepers = spawn(
    "/usr/bin/python3",
    ["-c", "import os, signal, time\nfor _ in range(3000):\n    if os.fork() == 0:\n        time.sleep(600); os._exit(0)\nprint('ready', flush=True)\ntime.sleep(600)"],
    { detached: true, stdio: ["ignore", "pipe", "ignore"] },
  );
  t.after(() => {
    try {
      process.kill(-sleepers.pid, "SIGKILL");
    } catch {}
  });
  await new Promise((resolve, reject) => {
    sleepers.stdout.once("data", resolve);
    sleepers.once("exit", (code) => reject(new Error(`the sleeping processes ended early (${code})`)));
  });
  for (const wait of [2300, 3050, 3600]) {
    const launched = launch();
    t.after(() => launched.child.kill("SIGKILL"));
    const [window] = await waitForWindow(launched, 45000);
    await sleep(wait);
    const processes = await tree(launched.child.pid);
    assert.ok(processes.length >= 2, `the web view's processes run under the program: ${processes}`);
    const { code, signal, stderr } = await closeWithKey(launched, window, t);
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);
    assert.doesNotMatch(stderr, /command failed|CRITICAL|terminate called/, stderr);
    await waitFor(() => processes.every((pid) => !alive(pid)), 10000, `the end of ${processes}`);
  }
});

test("a second launch shows the first window and opens no other", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "no session bus" }, async (t) => {
  const first = launch();
  try {
    const [window] = await waitForWindow(first, 45000);
    const second = launch();
    const { code } = await second.exited;
    assert.equal(code, 0);
    assert.deepEqual(await programWindows(), [window]);
    assert.equal((await closeWithKey(first, window, t, "ctrl+q")).code, 0);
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
