// Sign-in benchmark in the real window: how long the page itself makes the user wait on the two
// roads to a signed-in user, beside the native commands' time measured in the same run.
//
//   sign-in: from the tenant's redirect reaching the running program (the relay of the callback,
//            as the program's record dates it) to the user committed to the page, minus the time
//            the native commands of the road took (the union of their intervals, as the program
//            records them). Goal: under 100 ms.
//   restore: after a restart, from the page's first paint to the user committed, minus the
//            refresh's own time (get_ciam_access_token, which renews the tokens). Goal: under
//            300 ms.
// The page dates the user's commit itself (the performance measures "corvanel:signin" and
// "corvanel:restore", whose detail.nativeMs is the page's own view of its native waits; printed
// too). Run by bench/signin/run inside the WebDriver harness's surroundings.
//
//   node signin_bench.mjs [rounds]
import { AppDriver } from "../../tests/webdriver/harness/app.mjs";
import { busyTime, median } from "../command_time.mjs";
import { tenant } from "../../tests/webdriver/harness/peers.mjs";
import { Sandbox } from "../../tests/webdriver/harness/sandbox.mjs";
import { found, kSignIn, kUserMenu, signOut } from "../../tests/webdriver/harness/ui.mjs";
import { until } from "../../tests/webdriver/harness/wait.mjs";

const rounds = Number(process.argv[2] ?? 3);
const kRoadCommands = new Set(["is_authenticated", "handle_ciam_oauth_callback", "get_ciam_access_token", "get_user_info"]);

// The page's measure of `road`, on the wall clock: {start, end, nativeMs, firstPaint}.
async function pageMeasure(session, road) {
  const read = () =>
    session.executeScript(
      `const m = performance.getEntriesByName(arguments[0])[0];
       if (!m) return null;
       const paint = performance.getEntriesByType("paint");
       const first = paint.find((p) => p.name === "first-paint") || paint[0];
       const t0 = performance.timeOrigin;
       return { start: t0 + m.startTime, end: t0 + m.startTime + m.duration,
                nativeMs: m.detail ? m.detail.nativeMs : null,
                firstPaint: first ? t0 + first.startTime : null };`,
      road,
    );
  const measure = await until(read);
  if (!measure) throw new Error(`the page recorded no ${road}`);
  return measure;
}

const roadCommands = (sandbox) =>
  sandbox.events().filter((e) => e.event === "command" && kRoadCommands.has(e.name));

async function signInRound(sandbox, session) {
  const relayedBefore = sandbox.events().filter((e) => e.event === "emit").length;
  await (await found(session, kSignIn)).click();
  await found(session, kUserMenu);
  const measure = await pageMeasure(session, "corvanel:signin");
  const relayed = sandbox.events().filter((e) => e.event === "emit")[relayedBefore];
  if (!relayed) throw new Error("the program recorded no relayed callback");
  const native = busyTime(roadCommands(sandbox), relayed.at_ms, measure.end);
  return { page: measure.end - relayed.at_ms - native, native, pageSeen: measure.end - measure.start - measure.nativeMs };
}

async function restoreRound(sandbox, driver) {
  const session = await driver.open();
  await found(session, kUserMenu);
  const measure = await pageMeasure(session, "corvanel:restore");
  const refresh = roadCommands(sandbox).filter((c) => c.name === "get_ciam_access_token" && c.received_ms >= measure.start);
  const refreshMs = refresh.length ? refresh[0].answered_ms - refresh[0].received_ms : NaN;
  const from = measure.firstPaint ?? measure.start;
  const native = busyTime(roadCommands(sandbox), measure.start, measure.end);
  return {
    session,
    page: measure.end - from - refreshMs,
    refresh: refreshMs,
    native,
    // Where the page's time goes: loading its script up to the provider's start, then the road.
    beforeStart: measure.start - from,
    roadOwn: measure.end - measure.start - native,
    firstPaintKnown: measure.firstPaint !== null,
  };
}

await tenant.reset();
const sandbox = await Sandbox.create("signin-bench");
const signIns = [];
const restores = [];
try {
  const driver = await AppDriver.start(sandbox);
  let session = await driver.open();
  for (let i = 0; i < rounds; i++) {
    signIns.push(await signInRound(sandbox, session));
    await driver.close(session);
    const restored = await restoreRound(sandbox, driver);
    session = restored.session;
    restores.push(restored);
    await signOut(session);
  }
  await driver.close(session);
} finally {
  await sandbox.dispose();
}

const f = (v) => `${v.toFixed(1)} ms`;
const col = (list, key) => median(list.map((r) => r[key]));
console.log(`sign-in road, median of ${rounds} (redirect reaching the program -> user on the page):`);
console.log(`  page's own work ${f(col(signIns, "page"))} (goal < 100 ms)` +
  `  beside the native commands ${f(col(signIns, "native"))}`);
console.log(`  (the page's own measure from the callback's handling: ${f(col(signIns, "pageSeen"))})`);
console.log(`restore after a restart, median of ${rounds} (first paint -> user on the page):`);
console.log(`  page's own work ${f(col(restores, "page"))} (goal < 300 ms)` +
  `  beside the refresh ${f(col(restores, "refresh"))} and all native commands ${f(col(restores, "native"))}`);
console.log(`  (of which first paint -> the provider's start ${f(col(restores, "beforeStart"))},` +
  ` the road's own work after it ${f(col(restores, "roadOwn"))})`);
if (restores.some((r) => !r.firstPaintKnown)) console.log("  (no paint timing: measured from the road's start)");
