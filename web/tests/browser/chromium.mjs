// Debian's Chromium against the export served as the desktop shell serves it (server.mjs), with
// every policy violation recorded in the page.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { frontendDist } from "../../build/prerender.mjs";
import { defaultConfigDir } from "../../build/settings.mjs";
import { serveExport } from "./server.mjs";

export const outDir = frontendDist();

const readJson = (f) => JSON.parse(fs.readFileSync(path.join(defaultConfigDir, f), "utf8"));

/** Serves the export and starts a private headless Chromium; resolves with {server, context, close}. */
export async function launchBrowser() {
  if (!fs.existsSync(path.join(outDir, "index.html"))) {
    throw new Error(`no export in ${outDir}: run the web build first`);
  }
  const deployment = process.env.CORVANEL_DEPLOYMENT || "local";
  const server = await serveExport({ root: outDir, app: readJson("app.json"), deploy: readJson(`deploy/${deployment}.json`) });
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective}: ${e.blockedURI} ${e.sample}`),
    );
  });
  return {
    server,
    context,
    async close() {
      await context.close();
      await server.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a path and waits until React has attached to the document. `problems` collects console
 * errors and warnings, page errors and failed requests; `messages` every console line.
 */
export async function openPage(browser, url, prepare = async () => {}) {
  const page = await browser.context.newPage();
  await prepare(page);
  const problems = [];
  const messages = [];
  page.on("console", (msg) => {
    messages.push(msg.text());
    if (msg.type() === "error" || msg.type() === "warning") problems.push(`console ${msg.type()}: ${msg.text()}`);
  });
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  // A request the browser cancelled because the page went on to another document (an icon still
  // loading when a menu entry navigates) failed nowhere; every other failure is a problem.
  page.on("requestfailed", (req) => {
    const reason = req.failure()?.errorText ?? "";
    if (reason !== "net::ERR_ABORTED") problems.push(`request failed: ${req.url()} (${reason})`);
  });
  const response = await page.goto(browser.server.url + url, { waitUntil: "load" });
  await page.waitForFunction(() => {
    const root = document.getElementById("root");
    return root && Object.keys(root).some((k) => k.startsWith("__reactContainer$"));
  });
  await page.evaluate(() => document.fonts.ready);
  return { page, response, problems, messages };
}
