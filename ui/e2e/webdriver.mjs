// A small W3C WebDriver client over fetch, enough to drive the program
// through WebKitWebDriver.
import { diagnoseAndKill } from "./diagnose.mjs";

// The key under which the protocol hands back an element reference.
export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(value, status) {
    super(`${value?.error ?? `HTTP ${status}`}: ${value?.message ?? ""}`);
    this.error = value?.error;
  }
}

async function call(url, method, body) {
  const response = await fetch(url, {
    method,
    headers: { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
    // A driver that stops answering fails the test instead of stalling the run.
    signal: AbortSignal.timeout(90000),
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok || json.value?.error) throw new WebDriverError(json.value, response.status);
  return json.value;
}

export class Session {
  constructor(server, id) {
    this.base = `${server}/session/${id}`;
  }

  send(method, path, body) {
    return call(this.base + path, method, body);
  }

  // Runs `body` (a function body) in the page; `arguments` holds `args`.
  execute(body, args = []) {
    return this.send("POST", "/execute/sync", { script: body, args });
  }

  // As execute; the script ends by calling arguments[arguments.length - 1].
  executeAsync(body, args = []) {
    return this.send("POST", "/execute/async", { script: body, args });
  }

  title() {
    return this.send("GET", "/title");
  }

  url() {
    return this.send("GET", "/url");
  }

  navigate(url) {
    return this.send("POST", "/url", { url });
  }

  windowRect() {
    return this.send("GET", "/window/rect");
  }

  setTimeouts(timeouts) {
    return this.send("POST", "/timeouts", timeouts);
  }

  // Every element the CSS selector finds, as [role, name] the way WebKit computes
  // them for assistive technology.
  async computed(selector) {
    const found = await this.send("POST", "/elements", { using: "css selector", value: selector });
    const out = [];
    for (const element of found) {
      const id = element[ELEMENT];
      out.push([await this.send("GET", `/element/${id}/computedrole`), await this.send("GET", `/element/${id}/computedlabel`)]);
    }
    return out;
  }

  // The window's content as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.send("GET", "/screenshot"), "base64");
  }

  // Ends the session; WebKitWebDriver closes the window, which ends the program.
  async end() {
    try {
      await this.send("DELETE", "");
    } catch (error) {
      // The window may be gone before the driver answers.
      if (error.error !== "no such window") throw error;
    }
  }
}

// Starts the program at `binary` under WebKitWebDriver at `server`. When no
// session comes (the program stalled or ended), whatever of it still runs is
// diagnosed and killed before the error is thrown.
export async function startSession(server, binary, args = []) {
  try {
    const value = await call(`${server}/session`, "POST", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args },
        },
      },
    });
    return new Session(server, value.sessionId);
  } catch (error) {
    diagnoseAndKill(binary);
    throw error;
  }
}
