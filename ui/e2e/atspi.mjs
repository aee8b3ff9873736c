// A small client of the accessibility bus (AT-SPI over D-Bus), through gdbus: enough to
// walk the tree the web process exports and ask what a screen reader asks.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
const run = promisify(execFile);

async function gdbus(args, timeout = 5000) {
  const { stdout } = await run("gdbus", ["call", ...args], { timeout });
  return stdout.trim();
}
/** The accessibility bus of this session bus (started on demand). */
export async function busAddress() {
  const out = await gdbus(["--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"]);
  return out.match(/^\('(.*)',\)$/)[1];
}
/** The connections on the bus, unique and well-known names. */
export async function names(address) {
  const out = await gdbus(["--address", address, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]);
  return [...out.matchAll(/'([^']*)'/g)].map((m) => m[1]);
}
/** Calls on the accessible objects of one connection. */
export function client(address, dest) {
  const call = (path, method, ...args) => gdbus(["--address", address, "--dest", dest, "--object-path", path, "--method", method, ...args]);
  const prop = async (path, iface, name) => (await call(path, "org.freedesktop.DBus.Properties.Get", iface, name)).replace(/^\(<(.*)>,\)$/, "$1");
  return {
    call,
    role: async (path) => Number((await call(path, "org.a11y.atspi.Accessible.GetRole")).match(/uint32 (\d+)/)[1]),
    name: async (path) => (await prop(path, "org.a11y.atspi.Accessible", "Name")).replace(/^'(.*)'$/, "$1"),
    children: async (path) => [...(await call(path, "org.a11y.atspi.Accessible.GetChildren")).matchAll(/\('([^']*)', (?:objectpath )?'([^']*)'\)/g)].map((m) => m[2]),
    localizedRoleName: async (path) => (await call(path, "org.a11y.atspi.Accessible.GetLocalizedRoleName")).replace(/^\('(.*)',\)$/, "$1"),
    roleName: async (path) => (await call(path, "org.a11y.atspi.Accessible.GetRoleName")).replace(/^\('(.*)',\)$/, "$1"),
    prop,
  };
}
/** The root of the tree a web process exports (its path carries a generated id). */
export async function rootOf(address, dest) {
  const { stdout } = await run("gdbus", ["introspect", "--address", address, "--dest", dest, "--object-path", "/org/a11y/webkit/accessible"], { timeout: 5000 });
  const node = stdout.split("\n").map((l) => l.trim().match(/^node ([0-9A-Za-z_]+) \{$/)).find(Boolean);
  return node ? `/org/a11y/webkit/accessible/${node[1]}` : null;
}
