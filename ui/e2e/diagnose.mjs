// When a launched program has not shown its window in time: print why
// (e2e/diagnose.sh: its stderr, every thread's stack, open files, bus names),
// then end it, so a stall is explained instead of only timed out.
import { spawnSync } from "node:child_process";
import { readdirSync, readlinkSync, realpathSync } from "node:fs";
import { fileURLToPath } from "node:url";

const script = fileURLToPath(new URL("../../e2e/diagnose.sh", import.meta.url));

// Prints the diagnosis of `pid` to stderr; `stderr` is what it wrote so far.
// The script bounds its own gdb and bus queries; this bound is the last resort.
export function diagnose(pid, stderr = "") {
  spawnSync(script, [String(pid), "-"], {
    input: stderr,
    stdio: ["pipe", "inherit", "inherit"],
    timeout: 180000,
    killSignal: "SIGKILL",
  });
}

// Every running process of `binary` (WebKitWebDriver starts the program itself).
export function processesOf(binary) {
  let wanted;
  try {
    wanted = realpathSync(binary);
  } catch {
    return [];
  }
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) === wanted) pids.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

// Diagnoses and kills every process of `binary` still running.
export function diagnoseAndKill(binary) {
  for (const pid of processesOf(binary)) {
    diagnose(pid);
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}
