// Watches the running program's page for N seconds and reports every DOM
// change: the monitoring view must touch the DOM only when a shown figure
// changes, so no change may write the value that was already there, and
// changes come at most once a second (answers that derive the same figures
// must leave the page alone).
//
// Run by bench/repaint_check.sh (ORBEL_BINARY, ORBEL_WEBDRIVER, ORBEL_SECONDS).
import { startSession } from "../ui/e2e/webdriver.mjs";

const seconds = Number(process.env.ORBEL_SECONDS ?? 10);
console.error("starting the program under WebDriver");
const session = await startSession(process.env.ORBEL_WEBDRIVER, process.env.ORBEL_BINARY, ["--automation"]);
try {
  console.error("session open");
  await session.setTimeouts({ script: (seconds + 30) * 1000 });
  // Let the first answers arrive and the page settle.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  // repaint_check.sh starts tracing the web process's paints on this line.
  console.error("watching");
  const report = await session.executeAsync(
    `const [ms, done] = arguments;
     const changes = [];
     const start = performance.now();
     const describe = (node) => {
       const element = node.nodeType === 1 ? node : node.parentElement;
       if (!element) return '?';
       const cls = element.getAttribute('class');
       return element.tagName.toLowerCase() + (cls ? '.' + cls.split(' ')[0] : '');
     };
     const observer = new MutationObserver((records) => {
       const at = Math.round(performance.now() - start);
       for (const r of records) {
         let before = r.oldValue, after;
         if (r.type === 'characterData') after = r.target.data;
         else if (r.type === 'attributes') after = r.target.getAttribute(r.attributeName);
         else { before = r.removedNodes.length + ' removed'; after = r.addedNodes.length + ' added'; }
         changes.push({ at, type: r.type, target: describe(r.target), attribute: r.attributeName, before, after });
       }
     });
     observer.observe(document, { subtree: true, childList: true, characterData: true, characterDataOldValue: true,
                                  attributes: true, attributeOldValue: true });
     setTimeout(() => { observer.disconnect(); done(changes); }, ms);`,
    [seconds * 1000],
  );
  const unchanged = report.filter((c) => c.type !== "childList" && c.before === c.after);
  const moments = [...new Set(report.map((c) => c.at))];
  // Changes that land in the same 200 ms belong to one answer.
  const batches = moments.filter((at, i) => i === 0 || at - moments[i - 1] > 200).length;
  for (const c of report) {
    console.log(`${String(c.at).padStart(6)} ms  ${c.type.padEnd(13)} ${c.target}${c.attribute ? "@" + c.attribute : ""}: ${JSON.stringify(c.before)} -> ${JSON.stringify(c.after)}`);
  }
  console.log(`\n${report.length} DOM changes in ${seconds} s, in ${batches} batches (at most ${seconds} expected: one snapshot a second)`);
  console.log(`${unchanged.length} of them wrote the value already shown (expected 0)`);
  process.exitCode = unchanged.length === 0 && batches <= seconds + 1 ? 0 : 1;
} finally {
  await session.end();
}
