// How long the dashboard's own work takes on the two roads to a signed-in user, in Chromium under
// the application's policy, with a stand-in bridge whose native commands each take a fixed time:
//   sign-in: from the relayed callback to the user on screen, minus the native commands' time
//            (the goal: under 100 ms);
//   restore: from the first paint to the user on screen, minus the native commands' time
//            (the goal: under 300 ms).
// Both are printed beside the native commands' time measured in the same runs. The pages read the
// roads from their own performance measures ("corvanel:signin", "corvanel:restore").
// Usage: node bench/signin.mjs [runs] [native ms per command]   (after scripts/build-web)
import { launchBrowser, openPage } from "../tests/browser/chromium.mjs";

const runs = Number(process.argv[2] ?? 15);
const nativeDelayMs = Number(process.argv[3] ?? 30);
const kState = "bench-state";
const kUser = { email: "ada@example.test", name: "Ada", sub: "sub-0123456789", oid: "oid-abcdefghij" };

function stubBridge(signedIn) {
  return async (page) => {
    await page.addInitScript(
      ({ signedIn, delay, state, user }) => {
        const callbacks = new Map();
        const listeners = [];
        let next = 1;
        const answers = {
          is_authenticated: signedIn,
          start_ciam_auth_flow: { url: "https://tenant.example.test/authorize", state },
          shell_open: null,
          handle_ciam_oauth_callback: "Authentication successful",
          get_ciam_access_token: "opaque-token",
          get_user_info: user,
        };
        window.__emit = (payload) => listeners.forEach((h) => callbacks.get(h)?.({ event: "oauth-callback", id: 1, payload }));
        window.__corvanelIpc = {
          async invoke(cmd, args) {
            if (cmd === "plugin:event|listen") {
              listeners.push(args.handler);
              return next++;
            }
            if (!(cmd in answers)) return null;
            await new Promise((r) => setTimeout(r, delay));
            if (cmd === "shell_open") window.__opened = true;
            return answers[cmd];
          },
          registerCallback(fn) {
            callbacks.set(next, fn);
            return next++;
          },
          unregisterCallback(id) {
            callbacks.delete(id);
          },
          deliver() {},
        };
      },
      { signedIn, delay: nativeDelayMs, state: kState, user: kUser },
    );
  };
}

async function measure(page, name) {
  await page.waitForFunction((n) => performance.getEntriesByName(n).length > 0, name);
  return page.evaluate((n) => {
    const m = performance.getEntriesByName(n)[0];
    const paint = performance.getEntriesByType("paint").find((p) => p.name === "first-paint");
    return { start: m.startTime, end: m.startTime + m.duration, nativeMs: m.detail.nativeMs, firstPaint: paint?.startTime ?? 0 };
  }, name);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const browser = await launchBrowser();
const signIn = { page: [], native: [] };
const restore = { page: [], native: [] };
try {
  for (let i = 0; i < runs; i++) {
    {
      const { page } = await openPage(browser, "/", stubBridge(false));
      await page.getByRole("button", { name: "Sign In" }).click();
      await page.waitForFunction(() => window.__opened === true);
      await page.evaluate((state) => window.__emit(`dovirovaziv://auth/callback?code=c&state=${state}`), kState);
      const m = await measure(page, "corvanel:signin");
      signIn.page.push(m.end - m.start - m.nativeMs);
      signIn.native.push(m.nativeMs);
      await page.close();
    }
    {
      const { page } = await openPage(browser, "/", stubBridge(true));
      const m = await measure(page, "corvanel:restore");
      restore.page.push(m.end - Math.max(m.firstPaint, m.start) - m.nativeMs);
      restore.native.push(m.nativeMs);
      await page.close();
    }
  }
} finally {
  await browser.close();
}

const f = (v) => `${v.toFixed(1)} ms`;
console.log(`sign-in road, median of ${runs} (native commands at ${nativeDelayMs} ms each):`);
console.log(`  page's own work ${f(median(signIn.page))} (goal < 100 ms) beside native commands ${f(median(signIn.native))}`);
console.log(`restore at start, median of ${runs}:`);
console.log(`  page's own work after first paint ${f(median(restore.page))} (goal < 300 ms) beside native commands ${f(median(restore.native))}`);
