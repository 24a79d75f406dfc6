// The pieces of the design-to-results workflow the tests drive in the real window: the fixture
// frame's link, the fixture page served on 127.0.0.2 (only loopback reaches it), and the
// "✓ Capture" banner of the login window, which is a window of its own out of the driver's reach.
import { execFile } from "node:child_process";
import http from "node:http";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { found, typeInto } from "./ui.mjs";
import { until } from "./wait.mjs";

const run = promisify(execFile);
export const kFrameLink = "https://www.figma.com/design/Lp7fixtureLanding/Landing?node-id=1-2";
const kLoginWindow = "Please log in, then click the banner at the top";
const kPage = `<!doctype html><html><head><title>Fixture</title><style>
  body { margin: 0; font-family: sans-serif; } header { height: 80px; background: #1d4ed8; color: white; }
  main { padding: 40px; } .card { width: 300px; height: 200px; background: #f59e0b; }
</style></head><body><header><h1>Landing</h1></header><main><div class="card"></div></main></body></html>`;

export function button(text) {
  return By.xpath(`//button[normalize-space()='${text}']`);
}

export async function servePage() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(kPage);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.2", resolve));
  return server;
}

// Presses "✓ Capture", the right-most button of the login window's 50-px banner, once the window
// is there, and waits until the window is gone.
export async function pressCaptureInLoginWindow(env) {
  const { stdout } = await run("xdotool", ["search", "--sync", "--name", kLoginWindow], { env, timeout: 60_000 });
  const window = stdout.trim().split("\n")[0];
  const geometry = (await run("xdotool", ["getwindowgeometry", "--shell", window], { env })).stdout;
  const width = Number(/WIDTH=(\d+)/.exec(geometry)[1]);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await run("xdotool", ["mousemove", "--window", window, String(width - 30), "25", "click", "1"], { env });
  await until(async () => {
    try {
      await run("xdotool", ["search", "--name", kLoginWindow], { env });
      return null;
    } catch {
      return true;
    }
  });
}

// The name of the image chosen in the library shown, or null.
export const pressedImage = (session) =>
  session.executeScript("return document.querySelector('[data-library] button[aria-pressed=true]')?.dataset.image ?? null");

// Waits for the comparison step to land on the results tab; the reply it holds.
export function comparisonReply(session) {
  return until(
    async () => {
      const tab = await session.executeScript("return sessionStorage.getItem('activeTab')");
      const held = await session.executeScript("return sessionStorage.getItem('compareItemsResponse')");
      return tab === "comparison-results" && held ? JSON.parse(held) : null;
    },
    { timeoutMs: 120_000 },
  );
}

// The whole workflow without looking on: imports the fixture frame, captures `url` and compares
// under `name`; the comparison step's reply. `step(label)`, when given, is awaited once each step
// is on screen (frame-imported, capture-selected, compare-ready), e.g. to take its screenshot.
export async function compareFixture(session, env, url, name, { step = async () => {} } = {}) {
  await (await found(session, button("New project"))).click();
  const link = await found(session, By.css('input[aria-label="Figma frame link"]'));
  await until(async () => ((await session.findElements(By.xpath("//*[normalize-space()='Authenticating...']"))).length === 0 ? true : null));
  await typeInto(session, link, kFrameLink, "Enter");
  const card = await until(async () => (await session.findElements(By.css('[data-library="Figma frame"] button')))[0] ?? null, {
    timeoutMs: 90_000,
  });
  await card.click();
  await until(async () => (await pressedImage(session)) ?? null);
  await step("frame-imported");
  await (await found(session, button("Next step"))).click();
  await typeInto(session, await found(session, By.css('input[aria-label="Website URL"]')), url);
  await (await found(session, By.xpath("//div[@data-step='web-capture']//button[normalize-space()='Capture']"))).click();
  await pressCaptureInLoginWindow(env);
  await pressCaptureInLoginWindow(env);
  await until(
    async () => {
      const chosen = await pressedImage(session);
      return chosen && (await session.findElements(By.css('[aria-label="Latest Capture"]'))).length === 0 ? chosen : null;
    },
    { timeoutMs: 120_000 },
  );
  await step("capture-selected");
  await (await found(session, button("Next step"))).click();
  await typeInto(session, await found(session, By.css('input[aria-label="Comparison name"]')), name);
  await step("compare-ready");
  await (await found(session, button("Compare Layouts"))).click();
  return comparisonReply(session);
}
