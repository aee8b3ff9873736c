// The page's tree as a screen reader reads it: the web process's own tree over the
// accessibility bus (GTK 4.8 cannot attach it to the window's, so it is read from the web
// process directly), with the program started as a user starts it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { busAddress, client, names, rootOf } from "./atspi.mjs";
import { launch, sleep, waitFor, waitForWindow } from "./program.mjs";

// Every node in document order: its path, depth, localized role name and name.
async function walk(bus, root) {
  const nodes = [];
  async function visit(path, depth) {
    nodes.push({ path, depth, role: await bus.localizedRoleName(path), name: await bus.name(path) });
    for (const child of await bus.children(path)) await visit(child, depth + 1);
  }
  await visit(root, 0);
  return nodes;
}

describe("the page's tree over the accessibility bus", () => {
  let program;
  let address;
  let web;
  let bus;
  let root;
  let tree; // the walk that found the page

  before(async () => {
    // English role names, whatever the machine's language; the bridge variable is GTK 3's.
    const env = { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" };
    delete env.NO_AT_BRIDGE;
    program = launch(env);
    await waitForWindow(program, 20000);
    address = await busAddress();
    // The web process holding the page: the one whose tree has the process table.
    [web, bus, root, tree] = await waitFor(async () => {
      for (const name of (await names(address)).filter((n) => n.includes(".Sandboxed.WebProcess"))) {
        const candidate = client(address, name);
        const path = await rootOf(address, name).catch(() => null);
        if (!path) continue;
        const nodes = await walk(candidate, path).catch(() => []);
        if (nodes.some((n) => n.name === "Procesos principales" && n.role === "table")) return [name, candidate, path, nodes];
      }
      return null;
    }, 20000, "the page's tree on the accessibility bus");
  });

  after(async () => {
    program?.child.kill("SIGTERM");
    await program?.exited;
  });

  const outline = (nodes) => nodes.map((n) => `${"  ".repeat(n.depth)}${n.role}: ${n.name}`).join("\n");
  // The same, without the table's cells: the processes holding the most memory
  // change places between two walks on a busy machine.
  const shape = (nodes) => outline(nodes.map((n) => (n.role === "table cell" ? { ...n, name: "" } : n)));
  const named = (nodes, role) => nodes.filter((n) => n.role === role).map((n) => n.name);

  test("names the figures, the table, the tabs and the status region, the same twice in a row", async () => {
    const first = tree;
    const second = await walk(bus, root);
    assert.equal(shape(second), shape(first));
    const shown = outline(first);
    assert.deepEqual(named(first, "level bar"), [
      "Carga del procesador", "Temperatura", "Reloj", "Ventilador",
      "Carga de la tarjeta gráfica", "Temperatura", "Reloj", "Ventilador",
    ], shown);
    assert.deepEqual(named(first, "table"), ["Procesos principales"], shown);
    assert.deepEqual(named(first, "page tab list"), ["Vistas"], shown);
    assert.deepEqual(named(first, "page tab"), ["Monitoreo", "Especificaciones", "Procesos", "Rendimiento", "Servicios"], shown);
    assert.ok(first.some((n) => n.role === "statusbar"), shown);
    assert.ok(first.filter((n) => n.role === "column header").length >= 5, shown);
    // Each meter carries its text for the screen reader to say ("24%", "2096MHz", "N/A").
    for (const bar of first.filter((n) => n.role === "level bar")) {
      assert.match(await bus.call(bar.path, "org.a11y.atspi.Accessible.GetAttributes"), /'valuetext': '[^']+'/, bar.name);
    }
  });

  test("answers the role name of every node, header cells too, and the web process lives on", async () => {
    const nodes = tree;
    const headers = nodes.filter((n) => n.role === "column header");
    for (const node of nodes) {
      await bus.roleName(node.path); // a header cell that dies here takes the web process with it
      await bus.localizedRoleName(node.path);
    }
    await sleep(500);
    assert.ok((await names(address)).includes(web), "the web process is still on the bus");
    for (const header of headers) assert.equal(await bus.localizedRoleName(header.path), "column header");
    assert.ok(program.running());
    assert.doesNotMatch(program.stderr(), /web process crashed/);
  });
});
