// Where the runner (e2e/run.sh) put things, and helpers for the program
// started without WebDriver.
import { execFile, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { diagnose } from "./diagnose.mjs";
import { startSession } from "./webdriver.mjs";

export const binary = process.env.ORBEL_BINARY;
export const webdriver = process.env.ORBEL_WEBDRIVER;
export const screenshots = process.env.ORBEL_SCREENSHOTS ?? "e2e-screenshots";

if (!binary || !webdriver) {
  throw new Error("run the end-to-end tests through e2e/run.sh (ORBEL_BINARY and ORBEL_WEBDRIVER are unset)");
}

export const TITLE = "Tessavik Orbel";

export function saveScreenshot(name, png) {
  mkdirSync(screenshots, { recursive: true });
  const path = join(screenshots, name);
  writeFileSync(path, png);
  return path;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const run = promisify(execFile);

export async function xdotool(...args) {
  const { stdout } = await run("xdotool", args);
  return stdout.trim();
}

// The window as the X server shows it. WebDriver's screenshot waits for the
// page's next paint, which never comes while a page without animations sits
// still with accelerated compositing off (as on software GL).
export async function windowScreenshot(window) {
  const { stdout } = await run("import", ["-window", String(window), "png:-"], {
    encoding: "buffer",
    maxBuffer: 64 * 1024 * 1024,
    timeout: 20000,
  });
  return stdout;
}

// X windows titled exactly like the program's window.
export async function programWindows() {
  return listWindows();
}

// For waitFor: the windows, or nothing while there are none.
export async function someProgramWindows() {
  const windows = await listWindows();
  return windows.length ? windows : null;
}

async function listWindows() {
  try {
    return (await xdotool("search", "--name", `^${TITLE}$`)).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function waitFor(predicate, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Starts the program as a user would (no WebDriver); resolves its exit.
// stderr() is what it has written so far.
export function launch(env = process.env) {
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  let ended = false;
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => {
      ended = true;
      resolve({ code, signal, stderr });
    });
  });
  return { child, exited, stderr: () => stderr, running: () => !ended };
}

// The launched program's windows once it shows one. When none shows in time,
// or the program ends first, prints why (stacks, open files, bus names and its
// stderr) and kills it before failing.
export async function waitForWindow(launched, timeoutMs) {
  try {
    return await waitFor(async () => {
      if (!launched.running()) throw new Error(`the program ended before its window showed:\n${launched.stderr()}`);
      return someProgramWindows();
    }, timeoutMs, "the window");
  } catch (error) {
    if (launched.running()) {
      diagnose(launched.child.pid, launched.stderr());
      launched.child.kill("SIGKILL");
    }
    throw error;
  }
}

/**
 * Loads the page's own bundle again in a same-origin frame (#e2e-frame, hidden, the
 * window's size) on whose window `hook`, a script's text, runs first (`window`,
 * `document` and `performance` are the frame's): the real bridge entry point is
 * frozen, so a test that must hold or time the page's messages gives the frame a
 * bridge of its own. The hook runs from this driver script, not as an inline
 * script in the frame: the page's Content-Security-Policy, which the frame
 * inherits, refuses those. Settles with true, or the failure's text.
 */
export function openPageFrame(session, hook) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
    fetch("/index.html").then((r) => r.text()).then((html) => {
      const frame = document.createElement("iframe");
      frame.id = "e2e-frame";
      frame.style.cssText = "position:fixed;left:0;top:0;width:900px;height:650px;visibility:hidden";
      document.body.append(frame);
      const doc = frame.contentDocument;
      doc.open();
      doc.write(html);
      doc.close();
      // The bundle is a module script: it runs once fetched, after this task.
      ((window, document, performance) => {
        ${hook}
      })(frame.contentWindow, doc, frame.contentWindow.performance);
      done(true);
    }, (e) => done(String(e)));`,
  );
}

/**
 * Settles once the page has painted what its document holds now: two animation
 * frames (a change made in one is painted before the next). A page that never
 * gets a frame settles after two seconds all the same.
 */
export function painted(session) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
    const timer = setTimeout(() => done(false), 2000);
    requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(timer); done(true); }));`,
  );
}

/** Settles once no CSS transition or animation of the page is running. */
export function settled(session, timeoutMs = 5000) {
  return waitFor(
    () => session.execute(`return document.getAnimations().every((a) => a.playState !== "running");`),
    timeoutMs,
    "the page's transitions to end",
  );
}

/**
 * One command asked through the page's own bridge, as the page asks it: its
 * answer, or `{ error }` with the host's error.
 */
export function askHost(session, cmd, args = {}) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
    const [cmd, args] = arguments;
    const id = 3000000000 + Math.floor(Math.random() * 1e8) * 2;
    window["_" + id] = (value) => { delete window["_" + id]; delete window["_" + (id + 1)]; done(value); };
    window["_" + (id + 1)] = (error) => { delete window["_" + id]; delete window["_" + (id + 1)]; done({ error }); };
    window.__orbelPost({ ...args, cmd, callback: id, error: id + 1 });`,
    [cmd, args],
  );
}

/**
 * The program with one more variable in its environment, as a file WebKitWebDriver can
 * start (it starts the binary it is given with an environment of its own). Gives the
 * file's path and the call that removes it.
 */
export function binaryWithEnv(name, value) {
  const folder = mkdtempSync(join(tmpdir(), "orbel-e2e-"));
  const wrapper = join(folder, "tessavik-orbel-with-env");
  writeFileSync(wrapper, `#!/bin/sh\n${name}='${value}' exec '${binary}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  return { path: wrapper, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

/** A WebDriver session on the program (by default the build's), with the tests' time-outs. */
export async function startProgramSession(executable = binary) {
  const session = await startSession(webdriver, executable, ["--automation"]);
  await session.setTimeouts({ script: 15000, pageLoad: 10000 });
  return session;
}
