import { test, after } from "node:test";
import { binary, sleep, waitFor, webdriver } from "./program.mjs";
import { startSession } from "./webdriver.mjs";
let session;
after(() => session?.end());
test("debug", async () => {
  session = await startSession(webdriver, binary, ["--automation"]);
  await waitFor(() => session.execute("return document.querySelector('#root')?.childElementCount > 0"), 15000, "the page");
  await session.execute(`[...document.querySelectorAll("#root li")].find((l) => l.textContent.trim() === "Procesos").click();`);
  await sleep(3000);
  const out = await session.execute(`return [...document.querySelectorAll("[role=row][data-index]")].slice(0, 12).map((r) => [JSON.stringify(r.children[0].textContent), r.children[0].getBoundingClientRect().width, r.children[0].scrollWidth, getComputedStyle(r).gridTemplateColumns, r.children.length, r.children[0].innerHTML.length]);`);
  console.log(JSON.stringify(out, null, 1));
});
