// Results viewer benchmark: a large comparison made by the comparison engine (a result folder as
// the backend stores it, written by compare_bench --result-folder) opened in the built page in
// Debian's Chromium under the application's policy.
//
// The page runs signed in against a stand-in bridge. The six JSON files answer through a route of
// this process (asynchronously, as the shell's commands do), the two images
// load by their signed URLs from a route that serves the folder's PNGs as the storage emulator
// would. Every answer waits --latency-ms, the same for all eight, so reading them one after the
// other would show as eight times that.
//
// Figures, each beside a reference measured in the same run:
// - the viewer usable (sections listed, both images shown and a frame painted) after the eight
//   files were read, beside the time the page spent reading them;
// - whether the reads overlapped (how many were under way at once);
// - the script time of selecting an item until its marks are drawn, beside the script time of an
//   empty click in the same page;
// - scrolling the longest list: rows mounted against rows in the list, and the script time per
//   scroll step;
// - the PDF report of the comparison: pages, seconds, the progress values shown, and the longest
//   main-thread block while it was built.
//
// Usage: node bench/results.mjs --folder DIR [--rounds R] [--latency-ms N] [--keep-pdf FILE]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { launchBrowser, openPage } from "../tests/browser/chromium.mjs";

const { values } = parseArgs({
  options: {
    folder: { type: "string" },
    rounds: { type: "string", default: "5" },
    "latency-ms": { type: "string", default: "20" },
    "keep-pdf": { type: "string" },
    verbose: { type: "boolean", default: false },
  },
});
if (!values.folder) {
  console.error("usage: node bench/results.mjs --folder DIR [--rounds R] [--latency-ms N] [--keep-pdf FILE]");
  process.exit(2);
}
const rounds = Number(values.rounds);
const latencyMs = Number(values["latency-ms"]);
const kEmail = "bench@example.com";
const kId = "large-page-bench";
const kPrefix = `${kEmail}/${kId}/`;
const kTargets = { usableMs: 1000, selectScriptMs: 16, reportSeconds: 30 };

const kJsonFiles = [
  "graphs/match_summary.json",
  "graphs/cluster_formation.json",
  "expected_items.json",
  "delivered_items.json",
  "graphs/property_comparisons.json",
  "graphs/sections_association.json",
];
const folderFile = (name) => path.join(values.folder, name);
for (const name of [...kJsonFiles, "expected.png", "delivered.png"]) {
  if (!fs.existsSync(folderFile(name))) {
    console.error(`bench/results: ${folderFile(name)} is missing; write the folder with compare_bench --result-folder`);
    process.exit(1);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const fmt = (n, digits = 1) => n.toFixed(digits);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs in the page before its scripts: the stand-in bridge, the read log and the marks.
function instrument({ email, id, prefix }) {
  const bench = { reads: [], usable: null, rowsAt: null, imagesAt: null, longTasks: [], progress: [] };
  window.__bench = bench;
  sessionStorage.setItem("activeTab", "comparison-results");
  sessionStorage.setItem("compareItemsResponse", JSON.stringify({ status: "success", api_version: "v1", comparison_id: id, blob_prefix: prefix }));
  const token = JSON.stringify({
    body: { user_folder: email, containers: { "comparisons-done": { container_sas_token: "sv=1&sig=x" } } },
    headers: {},
    status: 200,
    statusText: "OK",
  });
  const blob = async (name) => {
    const reply = await fetch(`/__bench/blob/${encodeURIComponent(name)}`);
    if (!reply.ok) throw `HTTP ${reply.status} (${name})`;
    return reply;
  };
  const logged = async (name, read) => {
    const entry = { name, start: performance.now(), end: 0 };
    bench.reads.push(entry);
    try {
      return await read();
    } finally {
      entry.end = performance.now();
    }
  };
  const answers = {
    is_authenticated: () => true,
    get_ciam_access_token: () => "access-token",
    get_user_info: () => ({ email, name: "Bench", sub: "sub", oid: "oid" }),
    backend_api_request: () => token,
    "plugin:updater|check": () => null,
    list_blobs_detailed: () => [],
    fetch_azure_blob_content: ({ args }) => logged(args.blob_name, () => blob(args.blob_name).then((r) => r.text())),
    download_blob_bytes: ({ blobName }) => blob(blobName).then(async (r) => new Uint8Array(await r.arrayBuffer())),
  };
  let next = 1;
  window.__corvanelIpc = {
    async invoke(cmd, args) {
      if (cmd === "plugin:event|listen") return next++;
      if (cmd.startsWith("track_telemetry") || cmd === "plugin:event|unlisten") return null;
      const answer = answers[cmd];
      if (!answer) throw `unexpected command ${cmd}`;
      return answer(args);
    },
    registerCallback: () => next++,
    unregisterCallback() {},
    deliver() {},
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });

  // Usable: the sections listed and both images decoded; the mark is taken in the task after the
  // next animation frame, once that state is on screen.
  const shown = (img) => img && img.complete && img.naturalWidth > 0;
  const watch = () => {
    if (bench.usable !== null) return;
    const rows = document.querySelectorAll("[data-row]").length;
    const images = [...document.querySelectorAll("[data-pane] img")];
    if (rows > 0 && bench.rowsAt === null) bench.rowsAt = performance.now();
    if (images.length === 2 && images.every(shown) && bench.imagesAt === null) bench.imagesAt = performance.now();
    if (rows > 0 && images.length === 2 && images.every(shown)) {
      bench.usable = -1;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (bench.usable = performance.now());
        channel.port2.postMessage(null);
      });
    }
  };
  new MutationObserver(watch).observe(document, { childList: true, subtree: true, attributes: true });
  document.addEventListener("load", watch, true);
  // The report's progress, every value the button showed.
  new MutationObserver(() => {
    const text = document.querySelector("[data-report-progress]")?.textContent;
    if (text && bench.progress.at(-1) !== text) bench.progress.push(text);
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

async function openViewer(browser, files) {
  const { page } = await openPage(browser, "/", async (p) => {
    // The shell's blob commands, answered from the folder through a same-origin route the
    // stand-in bridge fetches (the page's policy lets it reach only its own origin).
    await p.route("**/__bench/blob/**", async (route) => {
      const name = decodeURIComponent(new URL(route.request().url()).pathname.replace(/^\/__bench\/blob\//, ""));
      const file = files.get(name);
      await sleep(latencyMs);
      if (!file) return route.fulfill({ status: 404 });
      return route.fulfill({ status: 200, contentType: "application/octet-stream", body: file });
    });
    // The images load straight from storage by their signed URLs.
    await p.route("http://127.0.0.1:10000/**", async (route) => {
      const url = new URL(route.request().url());
      const name = decodeURIComponent(url.pathname.replace(/^\/devstoreaccount1\/comparisons-done\//, ""));
      const file = files.get(name);
      await sleep(latencyMs);
      if (!file) return route.fulfill({ status: 404 });
      return route.fulfill({ status: 200, contentType: "image/png", body: file });
    });
    await p.addInitScript(instrument, { email: kEmail, id: kId, prefix: kPrefix });
  });
  await page.setViewportSize({ width: 1400, height: 900 });
  page.on("crash", () => console.error("bench/results: the page crashed"));
  if (values.verbose) page.on("console", (m) => console.error(`page: ${m.text()}`));
  return page;
}

// ---- Loading ----

async function measureLoad(page) {
  await page.waitForFunction(() => window.__bench.usable > 0, null, { timeout: 60_000 });
  return page.evaluate(() => {
    const { reads, usable, rowsAt, imagesAt } = window.__bench;
    const images = performance.getEntriesByType("resource").filter((e) => e.name.includes("/comparisons-done/"));
    const all = [
      ...reads.map((r) => ({ start: r.start, end: r.end })),
      ...images.map((e) => ({ start: e.startTime, end: e.responseEnd })),
    ];
    const firstStart = Math.min(...all.map((r) => r.start));
    const lastEnd = Math.max(...all.map((r) => r.end));
    // The most reads under way at one moment: at the start of each read, count those running.
    const overlap = Math.max(...all.map((r) => all.filter((o) => o.start <= r.start && o.end > r.start).length));
    const textsEnd = Math.max(...reads.map((r) => r.end));
    return {
      files: all.length,
      readMs: lastEnd - firstStart,
      usableMs: usable - lastEnd,
      overlap,
      sumReadMs: all.reduce((n, r) => n + r.end - r.start, 0),
      rowsMs: rowsAt - textsEnd,
      imagesMs: imagesAt - firstStart,
      images: images.map((e) => [e.startTime - firstStart, e.responseEnd - firstStart]),
      texts: reads.map((r) => [r.start - firstStart, r.end - firstStart]),
    };
  });
}

// ---- Script time (Chromium's own accounting of the page's main thread) ----

async function scriptSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { script: get("ScriptDuration"), task: get("TaskDuration") };
}

// Script time of `action` (run in the page, resolving once its result is on screen).
async function scriptMsOf(page, cdp, action, arg) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const before = await scriptSeconds(cdp);
  await page.evaluate(action, arg);
  const after = await scriptSeconds(cdp);
  return { script: (after.script - before.script) * 1000, task: (after.task - before.task) * 1000 };
}

// Clicks row `index` of the list shown and resolves once both panes show the primary mark of the
// new selection and a frame has been painted.
function selectRow(index) {
  return new Promise((resolve, reject) => {
    const row = document.querySelector(`[data-row="${index}"]`);
    if (!row) return reject(new Error(`no row ${index}`));
    // React keeps the mark elements between selections and moves them: a mark counts as drawn
    // for this selection once it is new or has moved.
    const before = new Map([...document.querySelectorAll("[data-pane] [data-mark]")].map((m) => [m, m.style.cssText]));
    const done = () => {
      const moved = [...document.querySelectorAll("[data-pane] [data-mark]")].filter((m) => before.get(m) !== m.style.cssText);
      return moved.length > 0 && document.querySelector(`[data-row="${index}"]`)?.className.includes("outline");
    };
    const finish = () => requestAnimationFrame(() => setTimeout(resolve, 0));
    const observer = new MutationObserver(() => {
      if (done()) {
        observer.disconnect();
        finish();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    row.click();
    if (done()) {
      observer.disconnect();
      finish();
    }
  });
}

// The same click on the list's heading, which changes nothing: the reference.
function emptyClick() {
  return new Promise((resolve) => {
    document.querySelector("aside h3")?.click();
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

// ---- Scrolling ----

function scrollStep(fraction) {
  return new Promise((resolve) => {
    const list = document.querySelector("[data-virtual-list]");
    list.scrollTop = fraction * (list.scrollHeight - list.clientHeight);
    // Two frames: the scroll event's render and the frame that paints it.
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });
}

function listState() {
  const list = document.querySelector("[data-virtual-list]");
  const rows = list.querySelectorAll("[data-row]");
  const last = Number(rows[rows.length - 1]?.dataset.row ?? -1);
  return { mounted: rows.length, last };
}

// ---- Report ----

async function measureReport(browser, page, keepPdf) {
  await page.evaluate(() => {
    window.__bench.longTasks.length = 0;
    window.__bench.progress.length = 0;
    window.__bench.reportStart = performance.now();
  });
  const started = Date.now();
  const download = page.waitForEvent("download", { timeout: 300_000 });
  await page.getByRole("button", { name: "Generate PDF Report" }).click();
  const watching = values.verbose
    ? setInterval(async () => console.error(`report: ${((Date.now() - started) / 1000).toFixed(0)} s, progress ${(await page.evaluate(() => window.__bench.progress.at(-1)).catch((e) => String(e).slice(0, 200))) ?? "-"}`), 5000)
    : null;
  const file = await download.finally(() => clearInterval(watching));
  const seconds = (Date.now() - started) / 1000;
  const pdf = keepPdf || path.join(fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-results-bench-")), "report.pdf");
  await file.saveAs(pdf);
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  const pages = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1] ?? 0);
  const { longTasks, progress } = await page.evaluate(() => window.__bench);
  const longest = longTasks.reduce((n, t) => Math.max(n, t.duration), 0);
  const blocked = longTasks.reduce((n, t) => n + t.duration, 0);
  if (!keepPdf) fs.rmSync(path.dirname(pdf), { recursive: true, force: true });
  return { seconds, pages, longest, longTasks: longTasks.length, blocked, progress, bytes: fs.existsSync(pdf) ? fs.statSync(pdf).size : null };
}

// ---- Run ----

function readFolder() {
  const files = new Map();
  for (const name of [...kJsonFiles, "expected.png", "delivered.png"]) files.set(kPrefix + name, fs.readFileSync(folderFile(name)));
  return files;
}

function describeFolder(files) {
  const json = (name) => JSON.parse(files.get(kPrefix + name).toString("utf8"));
  const formation = json("graphs/cluster_formation.json");
  const pngSize = (name) => {
    const bytes = files.get(kPrefix + name);
    return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
  };
  const mb = [...files.values()].reduce((n, b) => n + b.length, 0) / 1e6;
  return (
    `${json("expected_items.json").length} expected items, ${json("delivered_items.json").length} delivered items, ` +
    `${json("graphs/match_summary.json").matches.length} matches, ${formation.missing_items_final.length} missing, ` +
    `${formation.extra_items_final.length} extra, ${formation.clusters.length} sections; ` +
    `images ${pngSize("expected.png")} and ${pngSize("delivered.png")}; ${fmt(mb)} MB in 8 files`
  );
}

const files = readFolder();
console.log(`comparison: ${describeFolder(files)}`);
const browser = await launchBrowser();
const missed = [];
try {
  const loads = [];
  for (let i = 0; i < rounds; i++) {
    const page = await openViewer(browser, files);
    loads.push(await measureLoad(page));
    if (values.verbose) console.log(JSON.stringify(loads.at(-1)));
    await page.close();
  }
  const load = {
    usableMs: median(loads.map((l) => l.usableMs)),
    readMs: median(loads.map((l) => l.readMs)),
    sumReadMs: median(loads.map((l) => l.sumReadMs)),
    overlap: Math.min(...loads.map((l) => l.overlap)),
    files: loads[0].files,
  };
  console.log(
    `viewer usable after the files were read: median ${fmt(load.usableMs)} ms of ${rounds} (target <= ${kTargets.usableMs} ms); ` +
      `reading the ${load.files} files took ${fmt(load.readMs)} ms (ratio usable/read ${fmt(load.usableMs / load.readMs, 2)})`,
  );
  console.log(
    `reads in parallel: ${load.overlap === load.files ? "yes" : "no"} (at most ${load.overlap} of ${load.files} under way at once; ` +
      `wall ${fmt(load.readMs)} ms against ${fmt(load.sumReadMs)} ms summed, ${latencyMs} ms latency each)`,
  );
  if (load.usableMs > kTargets.usableMs) missed.push("usable");
  if (load.overlap !== load.files) missed.push("parallel reads");

  const page = await openViewer(browser, files);
  await measureLoad(page);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });

  // Selecting: items view, rows spread over the list's first screen.
  await page.getByRole("button", { name: "Items" }).click();
  await page.locator('[data-row="0"]').waitFor();
  if (values.verbose) console.error("bench/results: items listed");
  const selects = [];
  const empties = [];
  const mounted = await page.evaluate(listState);
  for (let i = 0; i < rounds * 2; i++) {
    selects.push((await scriptMsOf(page, cdp, selectRow, i % Math.max(1, mounted.last))).script);
    empties.push((await scriptMsOf(page, cdp, emptyClick)).script);
  }
  const select = median(selects);
  console.log(
    `selecting an item until its marks are drawn: median ${fmt(select)} ms script, max ${fmt(Math.max(...selects))} ms of ${selects.length} ` +
      `(target <= ${kTargets.selectScriptMs} ms); an empty click ${fmt(median(empties))} ms (ratio ${fmt(select / Math.max(0.01, median(empties)), 1)})`,
  );
  if (select > kTargets.selectScriptMs) missed.push("select");

  // Scrolling the items list (the longest) from top to bottom in 20 steps.
  const total = await page.evaluate(() => window.__bench && document.querySelector("aside p")?.textContent);
  const steps = [];
  let maxMounted = 0;
  for (let s = 1; s <= 20; s++) {
    steps.push((await scriptMsOf(page, cdp, scrollStep, s / 20)).script);
    maxMounted = Math.max(maxMounted, (await page.evaluate(listState)).mounted);
  }
  const end = await page.evaluate(listState);
  console.log(
    `scrolling the items list (${total}): at most ${maxMounted} rows mounted of ${end.last + 1}; ` +
      `script per scroll step median ${fmt(median(steps))} ms, max ${fmt(Math.max(...steps))} ms of ${steps.length}`,
  );

  // The report, with a match selected as a user would have.
  await page.evaluate(scrollStep, 0);
  await page.evaluate(selectRow, Math.min(mounted.last, 10));
  const report = await measureReport(browser, page, values["keep-pdf"]);
  console.log(
    `PDF report: ${report.pages} pages in ${fmt(report.seconds)} s (target <= ${kTargets.reportSeconds} s); ` +
      `progress shown ${report.progress.length} times (${report.progress.slice(0, 3).join(", ")} … ${report.progress.at(-1) ?? ""}); ` +
      `longest main-thread block ${fmt(report.longest)} ms (${report.longTasks} blocks over 50 ms, ${fmt(report.blocked / 1000, 2)} s in all)`,
  );
  if (report.seconds > kTargets.reportSeconds) missed.push("report");
  if (report.progress.length < 2) missed.push("report progress");
  await page.close();
} finally {
  await browser.close();
}
if (missed.length > 0) {
  console.log(`missed: ${missed.join(", ")}`);
  process.exit(1);
}
