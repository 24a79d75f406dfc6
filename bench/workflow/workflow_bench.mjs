// Workflow benchmark in the real window with the local stack: the page's own time on the capture
// and comparison steps, beside the native commands' and the backend's time of the same run.
//
//   capture:    from "Capture" pressed to the new capture selected in the library (its panel
//               gone), less the step's 1000 ms settling wait and the waits on the peers: every
//               native command of the step (the capture itself, which includes the two presses of
//               "✓ Capture" in its login window, the uploads, the deletions, the listing) and the
//               library's fetches of its images from the storage (to learn their sizes).
//               Goal: <= 200 ms.
//   comparison: from "Compare Layouts" pressed to the results tab drawn, less the same waits (the
//               backend's answer, which the request command carries). Goal: <= 200 ms.
// The page dates the press (a click listener ahead of the step's own) and the first frame painted
// once the step's end shows; the program's record dates every command it answered. Both are wall
// clocks of this machine. Run by bench/workflow/run inside the WebDriver harness's surroundings.
//
//   node workflow_bench.mjs [rounds]
import { AppDriver } from "../../tests/webdriver/harness/app.mjs";
import { busyTime, median } from "../command_time.mjs";
import { deployment } from "../../tests/webdriver/harness/paths.mjs";
import { Sandbox } from "../../tests/webdriver/harness/sandbox.mjs";
import { By, found, signIn, typeInto } from "../../tests/webdriver/harness/ui.mjs";
import { until } from "../../tests/webdriver/harness/wait.mjs";
import {
  button,
  importFixtureFrame,
  pressCapture,
  pressCaptureInLoginWindow,
  pressedImage,
  selectedNewCapture,
  servePage,
} from "../../tests/webdriver/harness/workflow.mjs";

const rounds = Number(process.argv[2] ?? 3);
const kUser = "bench.workflow@corvanel.test";
const kSettleMs = 1000;
const kGoalMs = 200;
const kStorageOrigin = new URL(deployment.storage.blobHostPattern.replace("{account}", "")).origin;

// Arms the page for one timed press: the wall-clock time of the next click, and of the first
// frame painted after `condition` (a JavaScript expression) holds. Read back with probeResult().
function armProbe(session, condition) {
  return session.executeScript(`
    const probe = { start: null, end: null };
    window.__workflowProbe = probe;
    performance.clearResourceTimings();
    const now = () => performance.timeOrigin + performance.now();
    const holds = () => (${condition});
    document.addEventListener("click", () => { probe.start = now(); }, { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (probe.start === null || !holds()) return;
      observer.disconnect();
      // After the frame that shows it: the next task once the paint has been scheduled.
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { probe.end = now(); };
        channel.port2.postMessage(null);
      });
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });`);
}

// {start, end} of the armed press, and the page's fetches from the storage in between (the
// libraries load each image to learn its size), in the shape of the program's command records.
async function probeResult(session) {
  const probe = await until(async () => {
    const p = await session.executeScript("return window.__workflowProbe");
    return p?.start && p?.end ? p : null;
  }, { timeoutMs: 180_000 });
  if (!probe) throw new Error("the page never showed the step's end");
  const fetches = await session.executeScript(
    `return performance.getEntriesByType("resource")
       .filter((e) => e.name.startsWith(arguments[0]))
       .map((e) => ({ name: "storage fetch", received_ms: performance.timeOrigin + e.startTime,
                      answered_ms: performance.timeOrigin + e.responseEnd }));`,
    kStorageOrigin,
  );
  return { ...probe, fetches };
}

const commandsOf = (sandbox) => sandbox.events().filter((e) => e.event === "command");

// With WORKFLOW_BENCH_TIMELINE set: every command of a step, from the press on, to see where the
// page's own time lies (the gaps between them).
function printTimeline(waits, label, from, to) {
  if (!process.env.WORKFLOW_BENCH_TIMELINE) return;
  console.log(`${label}: ${(to - from).toFixed(1)} ms`);
  const inside = waits.filter((e) => e.answered_ms > from && e.received_ms < to).sort((a, b) => a.received_ms - b.received_ms);
  for (const c of inside) {
    console.log(`  ${(c.received_ms - from).toFixed(1).padStart(9)} .. ${(c.answered_ms - from).toFixed(1).padStart(9)}  ${c.name}`);
  }
}

// The time of each kind of wait between `from` and `to`, and of all of them together.
function waitTimes(all, from, to) {
  const named = (test) => busyTime(all.filter((c) => test(c.name)), from, to);
  return {
    all: busyTime(all, from, to),
    fetches: named((n) => n === "storage fetch"),
    capture: named((n) => n.startsWith("capture_with_")),
    uploads: named((n) => n === "upload_screenshot_to_azure"),
    deletions: named((n) => n === "delete_local_file"),
    listings: named((n) => n === "list_blobs_detailed"),
    backend: named((n) => n === "backend_api_request"),
  };
}

// The capture's panel is gone and a capture other than `previous` is chosen.
const newCaptureShown = (previous) =>
  `(() => { const chosen = document.querySelector('[data-library] button[aria-pressed=true]');
            return chosen !== null && chosen.dataset.image !== ${JSON.stringify(previous)} &&
                   !document.querySelector('[aria-label="Latest Capture"]'); })()`;
const resultsDrawn = `document.querySelector('main[data-tab="comparison-results"] [data-viewer-slot]') !== null`;

async function captureRound(sandbox, session, url) {
  const previous = await pressedImage(session);
  await armProbe(session, newCaptureShown(previous));
  await pressCapture(session, url);
  await pressCaptureInLoginWindow(sandbox.env);
  await pressCaptureInLoginWindow(sandbox.env);
  const { start, end, fetches } = await probeResult(session);
  if (!(await selectedNewCapture(session))) throw new Error("no capture was selected");
  // The record is written as each command is answered; the last ones may trail the paint a little.
  await new Promise((resolve) => setTimeout(resolve, 200));
  const waits = [...commandsOf(sandbox), ...fetches];
  printTimeline(waits, "capture", start, end);
  const times = waitTimes(waits, start, end);
  return { total: end - start, page: end - start - kSettleMs - times.all, ...times };
}

async function compareRound(sandbox, session, name) {
  await typeInto(session, await found(session, By.css('input[aria-label="Comparison name"]')), name);
  await armProbe(session, resultsDrawn);
  await (await found(session, button("Compare Layouts"))).click();
  const { start, end, fetches } = await probeResult(session);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const waits = [...commandsOf(sandbox), ...fetches];
  printTimeline(waits, "comparison", start, end);
  const times = waitTimes(waits, start, end);
  return { total: end - start, page: end - start - times.all, ...times };
}

const server = await servePage();
const url = `http://127.0.0.2:${server.address().port}/landing`;
const sandbox = await Sandbox.create("workflow-bench", { user: kUser });
const captures = [];
const compares = [];
try {
  const driver = await AppDriver.start(sandbox);
  const session = await driver.open();
  await signIn(session);
  await importFixtureFrame(session);
  await (await found(session, button("Next step"))).click();
  for (let i = 0; i < rounds; i++) {
    captures.push(await captureRound(sandbox, session, url));
    await (await found(session, button("Next step"))).click();
    compares.push(await compareRound(sandbox, session, `Bench ${i + 1}`));
    // From the results back to the capture step, for the next round.
    await (await found(session, button("Back to Compare"))).click();
    await (await found(session, By.xpath("//div[@data-step='layout-comparison']//button[normalize-space()='Back']"))).click();
    await found(session, By.css('input[aria-label="Website URL"]'));
  }
  await driver.close(session);
} finally {
  await sandbox.dispose();
  server.close();
}

const f = (v) => `${v.toFixed(1).padStart(8)} ms`;
const col = (list, key) => median(list.map((r) => r[key]));
console.log(`Workflow in the real window with the local stack, medians of ${rounds} rounds:`);
console.log(`capture ("Capture" pressed -> new capture selected), whole step ${f(col(captures, "total"))}`);
console.log(`  the page's own time              ${f(col(captures, "page"))}  (goal <= ${kGoalMs} ms)`);
console.log(`  native commands and storage fetches ${f(col(captures, "all"))}`);
console.log(`    the capture (with its login window) ${f(col(captures, "capture"))}`);
console.log(`    uploads                        ${f(col(captures, "uploads"))}`);
console.log(`    deletions                      ${f(col(captures, "deletions"))}`);
console.log(`    listings                       ${f(col(captures, "listings"))}`);
console.log(`    backend requests               ${f(col(captures, "backend"))}`);
console.log(`    the library's image fetches    ${f(col(captures, "fetches"))}`);
console.log(`  the step's settling wait         ${f(kSettleMs)}`);
console.log(`comparison ("Compare Layouts" pressed -> results tab drawn), whole step ${f(col(compares, "total"))}`);
console.log(`  the page's own time              ${f(col(compares, "page"))}  (goal <= ${kGoalMs} ms)`);
console.log(`  native commands and storage fetches ${f(col(compares, "all"))}`);
console.log(`    the backend's answer (its request) ${f(col(compares, "backend"))}`);
console.log(`  page's share of the step: capture ${((100 * col(captures, "page")) / col(captures, "total")).toFixed(1)} %,` +
  ` comparison ${((100 * col(compares, "page")) / col(compares, "total")).toFixed(1)} %`);
process.exitCode = col(captures, "page") <= kGoalMs && col(compares, "page") <= kGoalMs ? 0 : 1;
