// The identity tenant down while the application renews its session, in the real window with the
// local stack. The tenant issues access tokens that the application counts as due for renewal
// half a minute after the sign-in (it renews within five minutes of the expiry), so that coming
// back to the window (focus) then makes the session recovery ask the tenant for a refresh. With
// the tenant down the refresh fails on the network: the user stays signed in, the import step
// shows "Auth error" with "Retry" (the session counts as expired, not signed out), the refresh
// token stays in the keyring, and the failure is reported to telemetry as a session-recovery
// error without a token in it. Once the tenant is back, the next return to the window renews the
// session with that same refresh token and the import step has its token again.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { pageInvoke } from "../harness/app.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { deployment, tenantArgs } from "../harness/paths.mjs";
import { tenant, telemetrySink } from "../harness/peers.mjs";
import { restartStack, stopPiece } from "../harness/stack.mjs";
import { found, kMenuEmail, kSignIn, openUserMenu, signIn } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import { button } from "../harness/workflow.mjs";

const kUser = "faults.session@corvanel.test";
const kRefreshTokenItem = { service: "DovIrovazivDesktop", account: "refresh_token" };
// Any JSON web token (header.payload.): access and ID tokens alike.
const kJwt = /eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\./;
// How the import step's line about its bearer token begins; it is shown unless the step holds one.
const kTokenLines = ["Authenticating...", "Auth error"];
const kTokenLine = By.xpath(kTokenLines.map((t) => `//p[starts-with(normalize-space(), '${t}')]`).join(" | "));
// How long a new access token stays fresh: both the native side and the interface take it as due
// for renewal from five minutes before its expiry.
const kFreshSeconds = 30;

const jwtClaims = (token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());

// The window coming back to the front, as the session recovery hears it.
const returnToWindow = (session) => session.executeScript("window.dispatchEvent(new Event('focus'))");

// Every text the import step's token line shows from now on, in order ("" when it is gone).
function watchTokenLine(session) {
  return session.executeScript(
    `const texts = arguments[0];
     window.__tokenLine = [];
     const current = () => [...document.querySelectorAll("p")]
       .map((e) => e.textContent.trim()).map((t) => texts.find((x) => t.startsWith(x)))
       .find((t) => t) ?? "";
     let last = current();
     window.__tokenLine.push(last);
     new MutationObserver(() => {
       const now = current();
       if (now !== last) window.__tokenLine.push((last = now));
     }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
    kTokenLines,
  );
}
const tokenLineSeen = (session) => session.executeScript("return window.__tokenLine");

// The session-recovery exceptions the telemetry sink holds: {message, properties, body}.
async function recoveryErrors() {
  const found = [];
  for (const record of await telemetrySink.records()) {
    for (const line of record.body.split("\n").filter((l) => l.trim())) {
      let envelopes;
      try {
        envelopes = [JSON.parse(line)].flat();
      } catch {
        continue;
      }
      for (const envelope of envelopes) {
        const data = envelope?.data?.baseData;
        if (envelope?.data?.baseType !== "ExceptionData" || data?.properties?.context !== "session-recovery") continue;
        found.push({ message: data.exceptions?.[0]?.message ?? "", properties: data.properties, body: record.body });
      }
    }
  }
  return found;
}

async function refreshRequests() {
  return (await tenant.tokenRequests()).filter((r) => r.grant_type === "refresh_token");
}

async function menuEmail(session) {
  const toggle = await openUserMenu(session);
  const email = await (await found(session, kMenuEmail)).getProperty("textContent");
  await toggle.click();
  return email;
}

describe("the identity tenant down during a token refresh", () => {
  let session;
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends;
  // the tenant is back and issues ordinary tokens for the files after this one, whatever failed.
  after(async () => {
    if (session) await app.driver.close(session);
    await restartStack();
    await tenant.configure({ expires_in: 3600 });
  });
  const app = realWindow("session-faults", { user: kUser });

  before(async () => {
    await tenant.configure({ expires_in: 300 + kFreshSeconds });
    session = await app.driver.open();
    await signIn(session);
    await (await found(session, button("New project"))).click();
    await found(session, By.css('input[aria-label="Figma frame link"]'));
  });

  it("keeps the user signed in and the refresh token kept while the tenant is down", async () => {
    const holdsToken = await until(async () => (await session.findElements(kTokenLine)).length === 0);
    assert.ok(holdsToken, "the import step got its bearer token after the sign-in");
    await watchTokenLine(session);
    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.match(token.value ?? "", kJwt, JSON.stringify(token));
    const reportedBefore = (await recoveryErrors()).length;
    await stopPiece("identity");

    // Once the token is due for renewal, the user comes back to the window.
    const dueMs = (jwtClaims(token.value).exp - 300) * 1000 + 1000;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, dueMs - Date.now())));
    await returnToWindow(session);
    const reported = await until(async () => {
      const all = await recoveryErrors();
      return all.length > reportedBefore ? all.slice(reportedBefore) : null;
    });
    assert.ok(reported, "the failed recovery was reported as a session-recovery error");
    assert.match(reported[0].message, /^Token refresh failed: /);
    for (const { body } of reported) assert.doesNotMatch(body, kJwt, "no token in the report");

    // The import step tried its three times and rests on "Auth error" with "Retry".
    const settled = await until(async () => {
      const seen = await tokenLineSeen(session);
      return seen.at(-1) === "Auth error" && (await session.findElements(button("Retry"))).length ? seen : null;
    });
    assert.ok(settled, `the import step shows the error: ${JSON.stringify(await tokenLineSeen(session))}`);
    assert.ok(settled.includes("Authenticating..."), `the recovery ran: ${JSON.stringify(settled)}`);
    assert.deepEqual(await session.findElements(kSignIn), [], "no sign-out");
    assert.equal(await menuEmail(session), kUser);
    await app.shots.take(session, "tenant-down-auth-error");

    assert.deepEqual(await pageInvoke(session, "is_authenticated"), { value: true });
    const refused = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.match(refused.error ?? "", /^Token refresh failed: /, JSON.stringify(refused));
    assert.equal((await app.sandbox.secretItems(kRefreshTokenItem)).length, 1, "the refresh token is kept");
  });

  it("renews the session with the kept refresh token once the tenant is back", async () => {
    await restartStack();
    // A run of the recovery starts at most every five seconds: the user comes back until one ran.
    const renewed = await until(async () => {
      await returnToWindow(session);
      return (await refreshRequests()).length > 0;
    }, { intervalMs: 1000 });
    assert.ok(renewed, "the tenant was asked for a refresh");
    const holdsToken = await until(async () => (await session.findElements(kTokenLine)).length === 0);
    assert.ok(holdsToken, `the import step has its token again: ${JSON.stringify(await tokenLineSeen(session))}`);

    // The renewed token is held: asking again sends nothing more to the tenant.
    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.match(token.value ?? "", kJwt, JSON.stringify(token));
    const refreshes = await refreshRequests();
    assert.equal(refreshes.length, 1, "one refresh, by the recovery");
    assert.equal(refreshes[0].client_id, deployment.identity.clientId);
    assert.deepEqual(await session.findElements(kSignIn), []);
    assert.equal(await menuEmail(session), kUser);
    await app.shots.take(session, "tenant-back-renewed");
  });
});
