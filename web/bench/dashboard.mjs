// Dashboard benchmark: the project list's own time in the built page (Debian's Chromium), and the
// JavaScript the dashboard loads before its first paint, gzip-compressed.
//
// The page runs signed in against a stand-in bridge whose storage answers 25 projects of 8 blobs.
// The listing answers after the native listing's own time for the same 200 blobs, measured by the
// storage benchmark in the same run (--native-ms), so the page waits as it would in the shell.
// The page's own time is the time from the home tab shown to the rows drawn, less the 500 ms
// start delay and less the time the page spent waiting on native commands.
//
// Usage: node bench/dashboard.mjs [--native-ms N] [--rounds R]
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { parseArgs } from "node:util";
import { launchBrowser, outDir } from "../tests/browser/chromium.mjs";

const { values } = parseArgs({
  options: { "native-ms": { type: "string", default: "0" }, rounds: { type: "string", default: "7" } },
});
const nativeMs = Number(values["native-ms"]);
const rounds = Number(values.rounds);
const kStartDelayMs = 500;
const kProjects = 25;
const kBlobsPerProject = 8;
const kEmail = "bench@example.com";


const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// ---- First-paint JavaScript ----

// The module entry and every module it preloads: what the document fetches before it paints.
function firstPaintScripts(html) {
  const files = [];
  for (const m of html.matchAll(/<script[^>]*\bsrc="([^"]+\.js)"/g)) files.push(m[1]);
  for (const m of html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+\.js)"/g)) files.push(m[1]);
  return [...new Set(files)];
}

function scriptWeight() {
  const html = fs.readFileSync(path.join(outDir, "index.html"), "utf8");
  const files = firstPaintScripts(html);
  let raw = 0;
  let gzip = 0;
  for (const file of files) {
    const bytes = fs.readFileSync(path.join(outDir, file.replace(/^\//, "")));
    raw += bytes.length;
    gzip += zlib.gzipSync(bytes, { level: 9 }).length;
  }
  return { files, raw, gzip };
}

// ---- Project list time ----

function listing() {
  const items = [];
  for (let i = 0; i < kProjects * kBlobsPerProject; i++) {
    const name = `${kEmail}/project-${String(Math.floor(i / kBlobsPerProject)).padStart(3, "0")}/capture-${String(i).padStart(5, "0")}.json`;
    items.push({
      contentType: "application/json",
      etag: `"0x${i.toString(16)}"`,
      lastModified: new Date(Date.UTC(2026, 0, 1, 0, i)).toUTCString(),
      name,
      size: 2,
      url: `http://127.0.0.1:10000/devstoreaccount1/comparisons-done/${name}?sig=x`,
    });
  }
  return items;
}

function tokenReply() {
  const entry = { container_sas_token: "sv=1&sig=x", sas_token: "sv=1&sig=x" };
  return JSON.stringify({
    body: {
      user_folder: kEmail,
      containers: { "figma-extracts": entry, "web-extracts": entry, "comparisons-done": entry },
      expires_at: new Date(Date.now() + 3_600_000).toISOString(),
    },
    headers: {},
    status: 200,
    statusText: "OK",
  });
}

// Runs in the page before its scripts: the stand-in bridge and the marks the figures come from.
function instrument({ email, items, token, nativeMs }) {
  const marks = { homeShown: null, rowsDrawn: null, nativeWaitMs: 0, listings: 0 };
  window.__bench = marks;
  const answers = {
    is_authenticated: () => true,
    get_user_info: () => ({ email, name: "Bench", sub: "s", oid: "o" }),
    get_ciam_access_token: () => "access-token",
    backend_api_request: () => token,
    list_blobs_detailed: () => {
      marks.listings++;
      return new Promise((resolve) => setTimeout(() => resolve(items), nativeMs));
    },
  };
  let nextId = 1;
  window.__corvanelIpc = {
    async invoke(cmd) {
      const started = performance.now();
      try {
        const answer = answers[cmd];
        return answer ? await answer() : cmd === "plugin:event|listen" ? nextId++ : null;
      } finally {
        if (marks.homeShown > 0 && marks.rowsDrawn === null) marks.nativeWaitMs += performance.now() - started;
      }
    },
    registerCallback: () => nextId++,
    unregisterCallback: () => {},
    deliver: () => {},
  };
  // A frame is on screen once the task after its animation frame runs: both marks are taken
  // there, so the figure holds the page's work between two painted states.
  const afterPaint = (mark) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (marks[mark] = performance.now());
      channel.port2.postMessage(null);
    });
  const watch = () => {
    if (marks.homeShown === null && document.querySelector('main[data-tab="home"]')) {
      marks.homeShown = -1;
      afterPaint("homeShown");
    }
    if (marks.homeShown > 0 && marks.rowsDrawn === null && document.querySelectorAll("li[data-project]").length >= 5) {
      marks.rowsDrawn = -1;
      afterPaint("rowsDrawn");
    }
  };
  new MutationObserver(watch).observe(document, { childList: true, subtree: true });
}

async function firstVisit(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  try {
    await page.waitForFunction(() => window.__bench.rowsDrawn > 0, null, { timeout: 30_000 });
  } catch (err) {
    const marks = await page.evaluate(() => window.__bench);
    const text = await page.evaluate(() => document.body.innerText.slice(0, 300));
    throw new Error(`the rows never appeared (${JSON.stringify(marks)}; page: ${text})`, { cause: err });
  }
  const m = await page.evaluate(() => window.__bench);
  const total = m.rowsDrawn - m.homeShown;
  return { page, own: total - kStartDelayMs - m.nativeWaitMs, native: m.nativeWaitMs };
}

// Away to the import step and back home within the cache's lifetime: no listing should be asked.
// Timed in the page from the click to the rows painted.
async function revisit(page) {
  await page.getByRole("button", { name: "New project" }).click();
  await page.getByRole("button", { name: "← Back" }).waitFor();
  const before = await page.evaluate(() => {
    const m = window.__bench;
    m.revisitStart = null;
    m.revisitEnd = null;
    document.addEventListener("click", () => (m.revisitStart = performance.now()), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (m.revisitStart === null || document.querySelectorAll("li[data-project]").length < 5) return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (m.revisitEnd = performance.now());
        channel.port2.postMessage(null);
      });
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return m.listings;
  });
  await page.getByRole("button", { name: "← Back" }).click();
  await page.waitForFunction(() => window.__bench.revisitEnd > 0);
  const m = await page.evaluate(() => window.__bench);
  return { ms: m.revisitEnd - m.revisitStart, listings: m.listings - before };
}

async function main() {
  if (!fs.existsSync(path.join(outDir, "index.html"))) throw new Error(`no export in ${outDir}: run scripts/build-web first`);
  const browser = await launchBrowser();
  const { context, server } = browser;
  try {
    await context.addInitScript(instrument, { email: kEmail, items: listing(), token: tokenReply(), nativeMs });
    const own = [];
    const waited = [];
    const revisits = [];
    let revisitListings = 0;
    for (let r = 0; r < rounds; r++) {
      const visit = await firstVisit(context, server.url + "/");
      own.push(visit.own);
      waited.push(visit.native);
      const again = await revisit(visit.page);
      revisits.push(again.ms);
      revisitListings += again.listings;
      await visit.page.close();
    }
    const weight = scriptWeight();
    const ownMs = median(own);
    console.log(`Dashboard benchmark, ${kProjects} projects of ${kBlobsPerProject} blobs, medians of ${rounds} rounds:`);
    console.log(`  project list, the page's own time (home shown -> rows drawn)   ${ownMs.toFixed(1).padStart(8)} ms  (target <= 100)`);
    console.log(`  native list_blobs_detailed of the same blobs (this run)          ${nativeMs.toFixed(1).padStart(8)} ms`);
    console.log(`  time the page waited on native commands                          ${median(waited).toFixed(1).padStart(8)} ms`);
    console.log(`  ratio page-own / native listing                                  ${(nativeMs > 0 ? ownMs / nativeMs : NaN).toFixed(2).padStart(8)}`);
    console.log(`  revisit within the cache lifetime: rows drawn after              ${median(revisits).toFixed(1).padStart(8)} ms, native listings ${revisitListings}`);
    console.log(`first-paint JavaScript: ${weight.files.join(", ")}`);
    console.log(`  ${(weight.raw / 1024).toFixed(1)} KB, gzip ${(weight.gzip / 1024).toFixed(1)} KB  (target <= 250 KB)`);
    const ok = ownMs <= 100 && weight.gzip <= 250 * 1024 && revisitListings === 0;
    process.exitCode = ok ? 0 : 1;
  } finally {
    await browser.close();
  }
}

await main();
