// The page's Content-Security-Policy in the real web view: what a script that
// got into the page could try (inline scripts and styles, eval, talking to
// another origin) is refused, while the bridge, the host's answers and every
// view keep working.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { binary, waitFor, webdriver } from "./program.mjs";
import { startSession } from "./webdriver.mjs";

// Every policy violation the page reports, by directive, from now on.
const WATCH_VIOLATIONS = `
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__violations.push(e.effectiveDirective || e.violatedDirective));
`;

const SHOWN = `
  const text = (el) => el?.textContent ?? "";
  const current = document.querySelector("#root li[aria-selected=true]");
  return {
    view: text(current).trim(),
    accent: current ? getComputedStyle(current).backgroundColor : null,
    h3: [...document.querySelectorAll("#root h3")].map(text),
    gauge: text(document.querySelector("#root svg text")),
    rows: document.querySelectorAll("#root tbody tr").length,
    processor: text([...document.querySelectorAll("#root h3")].find((h) => h.textContent === "Procesador")?.nextElementSibling),
    images: [...document.images].map((i) => i.complete && i.naturalWidth > 0),
  };
`;

const CLICK = `[...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === arguments[0]).click();`;

describe("the page's content policy", () => {
  let session;
  let server;
  let serverHits = 0;
  let otherOrigin;

  before(async () => {
    // Another origin on this machine that counts what reaches it.
    server = createServer((request, response) => {
      serverHits += 1;
      response.writeHead(200, { "access-control-allow-origin": "*", "content-type": "text/plain" });
      response.end("reached");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    otherOrigin = `http://127.0.0.1:${server.address().port}`;

    session = await startSession(webdriver, binary, ["--automation"]);
    await session.setTimeouts({ script: 10000, pageLoad: 5000 });
    await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 10000, "the page");
    await session.execute(WATCH_VIOLATIONS);
  });

  after(async () => {
    await session?.end();
    server?.close();
  });

  test("every answer of the origin carries the policy", async () => {
    const policy = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));`);
    for (const directive of ["script-src 'self'", "style-src 'self'", "img-src 'self'", "object-src 'none'",
      "base-uri 'none'", "frame-ancestors 'none'"]) {
      assert.ok(policy.includes(directive), `${directive} in ${policy}`);
    }
    assert.match(policy, /connect-src 'self'[;\s]/);
  });

  test("an injected inline script and inline style do not apply", async () => {
    const result = await session.execute(`
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.head.append(script);
      const style = document.createElement("style");
      style.textContent = "#root { outline: 7px solid rgb(1, 2, 3); }";
      document.head.append(style);
      return { ran: window.__inlineRan === true, outline: getComputedStyle(document.querySelector("#root")).outlineWidth };`);
    assert.deepEqual(result, { ran: false, outline: "0px" });
    // Refused by the policy, not lost some other way: each is reported.
    await waitFor(async () => {
      const seen = await session.execute("return window.__violations;");
      return ["script-src", "style-src"].every((d) => seen.some((v) => v.startsWith(d))) ? seen : null;
    }, 3000, "the inline script and style reported as refused");
  });

  test("eval and the Function constructor are refused", async () => {
    const result = await session.execute(`
      const attempt = (f) => { try { return f(); } catch (e) { return e.name; } };
      return { eval: attempt(() => eval("6 * 7")), fn: attempt(() => new Function("return 6 * 7")()),
               timer: attempt(() => { setTimeout("window.__timerRan = true", 0); return "queued"; }) };`);
    assert.deepEqual(result, { eval: "EvalError", fn: "EvalError", timer: "queued" });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await session.execute("return window.__timerRan === true;"), false, "a string timer never runs");
  });

  test("a request to another origin is refused before it leaves", async () => {
    const hitsBefore = serverHits;
    const result = await session.executeAsync(`
      const [url, done] = arguments;
      fetch(url).then((r) => r.text()).then((t) => done("answered: " + t), (e) => done(e.name));`, [`${otherOrigin}/probe`]);
    assert.equal(result, "TypeError");
    await session.executeAsync(`
      const [url, done] = arguments;
      const image = new Image();
      image.onload = image.onerror = () => done(null);
      image.src = url;`, [`${otherOrigin}/image.png`]);
    assert.equal(serverHits, hitsBefore, "nothing reached the other origin");
    const seen = await session.execute("return window.__violations;");
    assert.ok(seen.some((v) => v.startsWith("connect-src")), seen.join());
    assert.ok(seen.some((v) => v.startsWith("img-src")), seen.join());
  });

  test("the bridge, the host's answers and both views still work", async () => {
    assert.equal(await session.execute("return typeof window.__orbelPost;"), "function");
    const monitor = await waitFor(async () => {
      const shown = await session.execute(SHOWN);
      return shown.view === "Monitoreo" && /^\d+%$/.test(shown.gauge) && shown.rows > 0 ? shown : null;
    }, 10000, "the monitoring view filled from the host's answers");
    assert.equal(monitor.accent, "rgb(25, 113, 234)", "the page's own stylesheet applies");
    assert.ok(monitor.images.length > 0 && monitor.images.every(Boolean), "the page's own images load");

    await session.execute(CLICK, ["Especificaciones"]);
    const specs = await waitFor(async () => {
      const shown = await session.execute(SHOWN);
      return shown.view === "Especificaciones" && shown.processor !== "" ? shown : null;
    }, 10000, "the specifications view filled from the host's answers");
    assert.deepEqual(specs.h3, ["Procesador", "Tarjeta Grafica", "Placa Base", "Memoria RAM", "Almacenamiento"]);

    await session.execute(CLICK, ["Monitoreo"]);
    await waitFor(async () => (await session.execute(SHOWN)).view === "Monitoreo" || null, 5000, "back to Monitoreo");
  });
});
