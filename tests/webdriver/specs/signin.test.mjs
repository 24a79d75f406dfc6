// Signing in as a user does it, in the real window with the local tenant: "Sign In" sends the
// authorize address to the system browser (the fake one), whose sign-in on the tenant's form comes
// back as a later launch of the program; the page then shows the tenant's user. A restart restores
// the session with exactly one refresh; "Sign Out" from the user menu leaves nothing of the
// application in the keyring; the telemetry sink got the login and logout events, and no token.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { pageInvoke } from "../harness/app.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { appConfig, deployment, tenantArgs } from "../harness/paths.mjs";
import { tenant, telemetrySink } from "../harness/peers.mjs";
import { kTestUser } from "../harness/sandbox.mjs";
import { found, kMenuEmail, kSignIn, openUserMenu, signOut } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";

const kSecretSchema = { "xdg:schema": `${appConfig.identifier}.GenericPassword` };
const identity = deployment.identity;
// Any JSON web token (header.payload.): access and ID tokens alike.
const kJwt = /eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\./;

async function refreshCount() {
  return (await tenant.tokenRequests()).filter((r) => r.grant_type === "refresh_token").length;
}

// The e-mail the user menu shows. The driver's visible-text rule leaves out text cut off with an
// ellipsis (the menu truncates long addresses), so it is read as the element's text content, once
// the element is displayed.
async function menuEmail(session) {
  const toggle = await openUserMenu(session);
  const element = await found(session, kMenuEmail);
  assert.ok(await element.isDisplayed());
  return { toggle, email: await element.getProperty("textContent") };
}

describe("signing in, restoring the session and signing out in the real window", () => {
  const app = realWindow("signin");
  let session;
  // Token texts seen during the run, which no telemetry may carry.
  const secrets = new Set();

  before(async () => {
    await tenant.reset();
    await telemetrySink.reset();
  });
  it("signs in through the system browser as the tenant's user", async () => {
    session = await app.driver.open();
    const signIn = await found(session, kSignIn);
    await app.shots.take(session, "signed-out");
    await signIn.click();

    const handedOver = await until(() => app.sandbox.browserLog().find((e) => e.step === "hand-over"));
    const log = app.sandbox.browserLog();
    assert.ok(handedOver, `the fake browser handed nothing back: ${JSON.stringify(log)}`);
    const authorize = new URL(log[0].url);
    assert.equal(`${authorize.origin}${authorize.pathname}`,
      `${identity.hostPattern}/${identity.tenantId}/oauth2/v2.0/authorize`);
    assert.equal(authorize.searchParams.get("client_id"), identity.clientId);
    assert.equal(authorize.searchParams.get("redirect_uri"), "dovirovaziv://auth/callback");
    assert.ok(log.some((e) => e.step === "submit" && e.fields.includes("username")), "the form was sent");
    assert.ok(handedOver.url.startsWith("dovirovaziv://auth/callback?code="), handedOver.url);
    const launch = await until(() =>
      app.sandbox.events().find((e) => e.event === "second-instance" && e.argv.includes(handedOver.url)),
    );
    assert.ok(launch, "the redirect reached the running program as a later launch");

    const { toggle, email } = await menuEmail(session);
    assert.equal(email, kTestUser);
    await app.shots.take(session, "signed-in-user-menu");
    await toggle.click();
    assert.ok((await app.sandbox.secretItems(kSecretSchema)).length > 0, "the session is kept in the keyring");
    assert.equal(await refreshCount(), 0);

    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.ok(token.value, JSON.stringify(token));
    secrets.add(token.value);
    secrets.add(authorize.searchParams.get("state"));
  });

  it("restores the session after a restart with exactly one refresh", async () => {
    assert.ok(await app.driver.close(session), "the program ended with the session");
    session = null;
    session = await app.driver.open();
    const { toggle, email } = await menuEmail(session);
    assert.equal(email, kTestUser);
    await app.shots.take(session, "restored-user-menu");
    await toggle.click();
    assert.equal(await refreshCount(), 1);
    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.ok(token.value, JSON.stringify(token));
    secrets.add(token.value);
  });

  it("signs out from the user menu, leaving no item of the application in the keyring", async () => {
    await signOut(session);
    await app.shots.take(session, "signed-out-again");
    assert.deepEqual(await app.sandbox.secretItems(kSecretSchema), []);
    assert.equal(await refreshCount(), 1, "nothing refreshed again after the restart");
  });

  it("sent the login and logout events to the telemetry sink with no token in them", async () => {
    const events = await until(async () => {
      const all = await telemetrySink.events();
      const names = all.map((e) => e.name);
      return names.filter((n) => n === "user_login").length >= 2 && names.includes("user_logout") ? all : null;
    });
    assert.ok(events, `login and logout events: ${JSON.stringify(await telemetrySink.events())}`);
    const logins = events.filter((e) => e.name === "user_login");
    assert.equal(logins.length, 2, "one for the sign-in, one for the restore");
    assert.notEqual(logins[0].properties.auth_method, logins[1].properties.auth_method);
    assert.equal(events.filter((e) => e.name === "user_logout").length, 1);

    for (const request of await tenant.tokenRequests()) {
      for (const field of ["code", "code_verifier", "refresh_token"]) {
        if (request[field]) secrets.add(request[field]);
      }
    }
    assert.ok(secrets.size >= 5, "tokens, code, verifier and state were collected");
    for (const record of await telemetrySink.records()) {
      assert.doesNotMatch(record.body, kJwt);
      for (const secret of secrets) assert.ok(!record.body.includes(secret), "a token or code reached telemetry");
    }
  });
});
