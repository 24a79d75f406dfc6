// The pieces of the design-to-results workflow the tests drive in the real window: the fixture
// frame's link, the fixture page served on 127.0.0.2 (only loopback reaches it), and the
// "✓ Capture" banner of the login window, which is a window of its own out of the driver's reach.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { found, typeInto } from "./ui.mjs";
import { until } from "./wait.mjs";

const run = promisify(execFile);
export const kFrameLink = "https://www.figma.com/design/Lp7fixtureLanding/Landing?node-id=1-2";
const kLoginWindow = "Please log in, then click the banner at the top";
// The fixture frame (devstack/design, "Landing" of Lp7fixtureLanding) built as a page at the
// frame's size, so the comparison pairs most elements, with a few planted differences for the
// results to show: the title is set at 32px where the design says 36px, the button is a darker
// blue, the "Contact" link is missing and a "New" badge the design lacks sits in the hero.
const kPage = `<!doctype html><html><head><title>Fixture</title><style>
  * { box-sizing: border-box; margin: 0; padding: 0; }
  body { width: 800px; font-family: "DejaVu Sans", sans-serif; color: #1f2937; background: #ffffff; }
  header, section { position: relative; width: 800px; }
  header > *, section > *, .card > *, .button > * { position: absolute; display: block; white-space: nowrap; }
  header { height: 64px; padding: 16px; background: #f3f4f6; }
  .logo { left: 32px; top: 20px; width: 120px; height: 24px; font-size: 20px; line-height: 24px; font-weight: 700; }
  .nav { left: 560px; top: 22px; width: 80px; height: 20px; font-size: 16px; line-height: 20px; color: #1f2937; text-decoration: none; }
  .hero { height: 280px; padding: 64px; background: #ffffff; }
  h1 { left: 64px; top: 56px; width: 600px; height: 48px; font-size: 32px; line-height: 45px; font-weight: 700; }
  .subtitle { left: 64px; top: 120px; width: 560px; height: 24px; font-size: 18px; line-height: 24px; color: #4b5563; }
  .button { left: 64px; top: 176px; width: 180px; height: 48px; padding: 14px; background: #1d4ed8; border-radius: 8px; }
  .button > div { left: 24px; top: 14px; width: 132px; height: 20px; font-size: 16px; line-height: 20px; font-weight: 700; color: #ffffff; text-align: center; }
  .badge { left: 640px; top: 64px; width: 96px; height: 28px; background: #fef3c7; border-radius: 14px; font-size: 14px; line-height: 28px; text-align: center; color: #92400e; }
  .features { height: 256px; padding: 32px; background: #ffffff; }
  .card { top: 32px; width: 208px; height: 176px; padding: 16px; background: #f9fafb; border: 1px solid #e5e7eb; border-radius: 12px; }
  .card h2 { left: 15px; top: 15px; width: 176px; height: 24px; font-size: 20px; line-height: 24px; font-weight: 700; }
  .card p { left: 15px; top: 51px; width: 176px; height: 40px; font-size: 14px; line-height: 18px; color: #4b5563; white-space: normal; }
</style></head><body>
<header><div class="logo">Corvo</div><a class="nav" href="#pricing">Pricing</a></header>
<section class="hero"><h1>Design checks made simple</h1><p class="subtitle">Compare every page with its design</p>
  <div class="button"><div>Get started</div></div><div class="badge">New</div></section>
<section class="features">
  <div class="card" style="left: 64px"><h2>Fast</h2><p>Results in seconds</p></div>
  <div class="card" style="left: 296px"><h2>Exact</h2><p>Pixel level checks</p></div>
  <div class="card" style="left: 528px"><h2>Clear</h2><p>Fixes you can paste</p></div>
</section></body></html>`;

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

// The capture files still on disk in the sandbox (its root) whose home ran the capture.
export function localCaptureFiles(root) {
  // The sandbox's runtime folder holds the capture folder; the capture made it, so its absence
  // means the files went somewhere this check does not look.
  const folder = path.join(root, "run", "corvanel_snapshots");
  assert.ok(fs.existsSync(folder), `no capture folder at ${folder}`);
  return fs.readdirSync(folder).filter((name) => /^snapshot_.*\.(png|json)$/.test(name));
}

// The login windows shown now (their X ids).
async function loginWindows(env) {
  try {
    return (await run("xdotool", ["search", "--name", kLoginWindow], { env })).stdout.trim().split("\n");
  } catch {
    // xdotool fails when nothing matches.
    return [];
  }
}

// Presses "✓ Capture", the right-most button of the login window's 50-px banner, once the window
// is there, and waits until that window is gone. The capture's next step may already show a new
// login window of the same name, so the wait is for the pressed window's id.
export async function pressCaptureInLoginWindow(env) {
  // Searched again until found: a search fails when a window it looks at goes meanwhile (the
  // previous step's login window closing), and finds nothing before the window is there.
  const window = await until(
    async () => (await run("xdotool", ["search", "--name", kLoginWindow], { env })).stdout.trim().split("\n")[0] || null,
    { intervalMs: 200 },
  );
  assert.ok(window, "the login window opens");
  const geometry = (await run("xdotool", ["getwindowgeometry", "--shell", window], { env })).stdout;
  const width = Number(/WIDTH=(\d+)/.exec(geometry)[1]);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await run("xdotool", ["mousemove", "--window", window, String(width - 30), "25", "click", "1"], { env });
  await until(async () => !(await loginWindows(env)).includes(window));
}

// Clicks the first element `locator` finds once there is one, and waits until the library shows
// an image chosen. The library re-renders while an import or upload lands, so the element is
// found again on each try rather than held across a re-render; null when nothing was chosen.
export function chooseFirst(session, locator, { timeoutMs } = {}) {
  return until(
    async () => {
      const first = (await session.findElements(locator))[0];
      if (!first) return null;
      await first.click();
      return until(async () => (await pressedImage(session)) ?? null, { timeoutMs: 5_000 });
    },
    { timeoutMs },
  );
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

// Step 1 without looking on: imports the fixture frame (connecting the design tool first when the
// user has no connection) and chooses the first frame of the library.
export async function importFixtureFrame(session) {
  await (await found(session, button("New project"))).click();
  const link = await found(session, By.css('input[aria-label="Figma frame link"]'));
  await until(async () => ((await session.findElements(By.xpath("//*[normalize-space()='Authenticating...']"))).length === 0 ? true : null));
  await typeInto(session, link, kFrameLink, "Enter");
  await chooseFirst(session, By.css('[data-library="Figma frame"] button'), { timeoutMs: 90_000 });
}

// Presses the capture step's own "Capture" button for the address typed in.
export async function pressCapture(session, url) {
  await typeInto(session, await found(session, By.css('input[aria-label="Website URL"]')), url);
  await (await found(session, By.xpath("//div[@data-step='web-capture']//button[normalize-space()='Capture']"))).click();
}

// Waits until the capture step has stored a capture and selected it; its name.
export function selectedNewCapture(session) {
  return until(
    async () => {
      const chosen = await pressedImage(session);
      return chosen && (await session.findElements(By.css('[aria-label="Latest Capture"]'))).length === 0 ? chosen : null;
    },
    { timeoutMs: 120_000 },
  );
}

// The whole workflow without looking on: imports the fixture frame, captures `url` and compares
// under `name`; the comparison step's reply.
export async function compareFixture(session, env, url, name) {
  await importFixtureFrame(session);
  await (await found(session, button("Next step"))).click();
  await pressCapture(session, url);
  await pressCaptureInLoginWindow(env);
  await pressCaptureInLoginWindow(env);
  await selectedNewCapture(session);
  await (await found(session, button("Next step"))).click();
  await typeInto(session, await found(session, By.css('input[aria-label="Comparison name"]')), name);
  await (await found(session, button("Compare Layouts"))).click();
  return comparisonReply(session);
}

// Presses "Generate PDF Report" and waits until the viewer inside `scope` (a CSS selector) says
// where the report was saved; that path, or null when the page never said so.
export async function exportReport(session, scope) {
  await (await found(session, button("Generate PDF Report"))).click();
  const status = await until(
    async () => {
      const shown = await session.findElements(By.css(`${scope} [role=status]`));
      const text = shown.length ? await shown[0].getText() : "";
      return text.startsWith("Report saved to ") ? text : null;
    },
    { timeoutMs: 120_000 },
  );
  return status ? status.slice("Report saved to ".length).trim() : null;
}
