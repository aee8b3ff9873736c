// The program's processes as the benchmarks find them: read from each
// process's stat, never its command line (which may be the read that blocks).
import { readdirSync, readFileSync } from "node:fs";

// /proc/PID/stat after the name: field 3 first.
export function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

export function parentOf(pid) {
  try {
    return Number(statFields(pid)[1]);
  } catch {
    return 0;
  }
}

export function processes() {
  return readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number);
}

// The program WebKitWebDriver (ORBEL_WEBDRIVER_PID) started, and every process below it.
export function programTree() {
  const driver = Number(process.env.ORBEL_WEBDRIVER_PID);
  const all = processes();
  const program = all.find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "tessavik-orbel" && parentOf(pid) === driver;
    } catch {
      return false;
    }
  });
  const tree = [program];
  for (let grew = true; grew; ) {
    grew = false;
    for (const pid of all) {
      if (!tree.includes(pid) && tree.includes(parentOf(pid))) {
        tree.push(pid);
        grew = true;
      }
    }
  }
  return { program, tree };
}
