// The long-names situation the layout tests put the page in, and the check of what does
// not fit. The page runs in a same-origin frame over the window (openPageFrame) with
// FORWARD as its bridge: every answer goes to the real host, and each process name in it
// comes back made long, so the tables are full of names wider than their column.

export const LONG = "-con-un-nombre-mucho-mas-largo-que-su-columna-en-cualquier-tabla";

// Messages from the frame go to the real bridge under ids of the window's own;
// each answer goes back to the frame's handler (if the frame still waits for it)
// with every row's name made long.
export const FORWARD = `
  const parent = window.parent;
  const lengthen = (value) => {
    const rows = Array.isArray(value) ? value : Array.isArray(value?.rows) ? value.rows : null;
    for (const row of rows ?? []) if (row && typeof row.name === "string") row.name += ${JSON.stringify(LONG)};
    // One process's details: its name, and a command line long enough to wrap.
    if (!rows && typeof value?.pid === "number" && typeof value.name === "string") {
      value.name += ${JSON.stringify(LONG)};
      if (typeof value.cmd === "string") value.cmd += ${JSON.stringify(LONG.repeat(4))};
    }
    return value;
  };
  let next = 4200000000 + Math.floor(Math.random() * 1e7) * 2;
  // When answers came (the last few hundred), for a test that waits for beats.
  window.__answeredAt = [];
  const answered = () => {
    window.__answeredAt.push(Date.now());
    if (window.__answeredAt.length > 500) window.__answeredAt.splice(0, 250);
  };
  window.__orbelPost = (message) => {
    const ok = next, err = next + 1;
    next += 2;
    const done = () => { delete parent["_" + ok]; delete parent["_" + err]; };
    parent["_" + ok] = (v) => { done(); answered(); window["_" + message.callback]?.(lengthen(v)); };
    parent["_" + err] = (v) => { done(); answered(); window["_" + message.error]?.(v); };
    const { callback, error, ...rest } = message;
    parent.__orbelPost({ ...rest, callback: ok, error: err });
  };`;

// What does not fit, in the frame's document: a list of faults, each naming the
// element by its tag and text.
export const FAULTS = `
  const w = document.querySelector("#e2e-frame").contentWindow;
  const doc = w.document;
  const faults = [];
  const name = (el) => el.tagName.toLowerCase() + ' "' + (el.textContent ?? "").trim().replace(/\\s+/g, " ").slice(0, 50) + '"';
  const style = (el) => w.getComputedStyle(el);
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 1 && r.height > 1; };

  // The page itself: nothing past the window's edges.
  const page = doc.scrollingElement;
  if (page.scrollWidth > w.innerWidth + 1 || page.scrollHeight > w.innerHeight + 1)
    faults.push("the page is " + page.scrollWidth + " × " + page.scrollHeight + " in a " + w.innerWidth + " × " + w.innerHeight + " window");

  // One line: every table cell, heading, view tab and paragraph (a reading, a figure,
  // a label, the temperature line), and each text of a tab that holds several (a
  // device's name, its figure). The legend under a gauge ("Carga mínima") is drawn
  // on two lines in the monitoring view's own design, the one text allowed to wrap.
  const lines = (el) => {
    const range = doc.createRange();
    range.selectNodeContents(el);
    const tops = [];
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      if (!tops.some((t) => Math.abs(t.top - r.top) < r.height / 2 || Math.abs(t.bottom - r.bottom) < r.height / 2)) tops.push(r);
    }
    return tops.length;
  };
  for (const el of doc.querySelectorAll("#root th, #root td, #root h1, #root h2, #root h3, #root [aria-label=Vistas] > [role=tab], #root [role=tab] > span, #root p, #root .live-text")) {
    if (!shown(el) || el.textContent.trim() === "Carga mínima") continue;
    const n = lines(el);
    if (n > 1) faults.push(name(el) + " takes " + n + " lines");
  }

  // A table row is one line: its cells side by side, none dropped under another.
  for (const tr of doc.querySelectorAll("#root tr")) {
    const tops = new Set([...tr.children].filter(shown).map((c) => Math.round(c.getBoundingClientRect().top)));
    if (tops.size > 1) faults.push(name(tr) + " sets its cells on " + tops.size + " lines");
  }

  // Cut off or spilling: a box whose content is wider or taller than the box. A text
  // the page shortens on purpose ends in an ellipsis and carries the whole in its title
  // (which may say more, as a process's command line does).
  for (const el of doc.querySelectorAll("#root *")) {
    if (el.closest("svg") || !shown(el)) continue;
    const s = style(el);
    if (s.display.startsWith("inline") && s.display !== "inline-block") continue;
    const scrolls = (v) => v === "auto" || v === "scroll";
    const wide = el.scrollWidth > el.clientWidth + 1 && !scrolls(s.overflowX);
    const tall = el.scrollHeight > el.clientHeight + 1 && !scrolls(s.overflowY);
    if (!wide && !tall) continue;
    const shortened = s.textOverflow === "ellipsis" && s.overflowX !== "visible" && !tall && el.title.includes(el.textContent.trim());
    if (!shortened) faults.push(name(el) + " holds " + el.scrollWidth + " × " + el.scrollHeight + " in " + el.clientWidth + " × " + el.clientHeight);
  }

  // Out of its parent: a shown element outside the box of the element around it,
  // unless that one scrolls (what is outside is reached by scrolling).
  for (const el of doc.querySelectorAll("#root *")) {
    const parent = el.parentElement;
    if (!parent || el.closest("svg") && el.tagName.toLowerCase() !== "svg" || !shown(el) || !shown(parent)) continue;
    // What is placed over the window (a dialog's backdrop, a menu) is in no parent's box.
    if (style(el).position === "fixed") continue;
    const ps = style(parent);
    if (["auto", "scroll"].includes(ps.overflowX) || ["auto", "scroll"].includes(ps.overflowY)) continue;
    const r = el.getBoundingClientRect(), p = parent.getBoundingClientRect();
    if (r.left < p.left - 1 || r.right > p.right + 1 || r.top < p.top - 1 || r.bottom > p.bottom + 1)
      faults.push(name(el) + " at " + [r.left, r.top, r.right, r.bottom].map(Math.round) + " is outside " + name(parent) + " at " + [p.left, p.top, p.right, p.bottom].map(Math.round));
  }
  return faults;
`;
