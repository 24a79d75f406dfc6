// The road a sign-in takes outside the page, through the harness's own pieces: the page's
// shell_open reaches the fake browser registered in the private home, which signs in on the local
// tenant's form and hands the tenant's redirect to the desktop; the desktop starts the program
// again with it, and the running instance relays it to the page as "oauth-callback".
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageInvoke } from "../harness/app.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { appConfig, deployment, tenantArgs } from "../harness/paths.mjs";
import { kTestUser } from "../harness/sandbox.mjs";
import { until } from "../harness/wait.mjs";

const kRedirectUri = `${appConfig.urlScheme}://${appConfig.callbackPath}`;
const identity = deployment.identity;

// The page's record of what reached its listener of the callback event.
const kListen = `
  const done = arguments[arguments.length - 1];
  window.__received = [];
  const ipc = window.__corvanelIpc;
  const handler = ipc.registerCallback((message) => window.__received.push(message));
  ipc.invoke("plugin:event|listen", { event: arguments[0], target: { kind: "Any" }, handler })
    .then(() => done(true), (error) => done(String(error)));`;

describe("the system browser's road back to the application", () => {
  const app = realWindow("browser-road");

  it("takes the authorize address to the tenant's form and its redirect back as a later launch", async () => {
    const { sandbox, driver } = app;
    const session = await driver.open();
    try {
      assert.equal(await session.executeAsyncScript(kListen, appConfig.callbackEvent), true);
      const started = await pageInvoke(session, "start_ciam_auth_flow", {
        ...tenantArgs,
        redirectUri: kRedirectUri,
        scopes: "openid profile email offline_access",
      });
      assert.ok(started.value, JSON.stringify(started));
      const { url, state } = started.value;
      assert.deepEqual(await pageInvoke(session, "shell_open", { path: url }), { value: null });

      const handedOver = await until(() => sandbox.browserLog().find((e) => e.step === "hand-over"));
      const log = sandbox.browserLog();
      assert.ok(handedOver, `the fake browser handed nothing over: ${JSON.stringify(log)}`);
      assert.equal(log[0].step, "open");
      assert.equal(log[0].url, url, "the browser got the authorize address as given");
      assert.ok(url.startsWith(`${identity.hostPattern}/${identity.tenantId}/oauth2/v2.0/authorize?`), url);
      const form = log.find((e) => e.step === "page");
      assert.equal(form?.form, true, "the tenant showed its sign-in form");
      assert.ok(log.find((e) => e.step === "submit")?.fields.includes("username"));
      const callback = new URL(handedOver.url);
      assert.equal(`${callback.protocol}//${callback.host}${callback.pathname}`, kRedirectUri);
      assert.equal(callback.searchParams.get("state"), state);
      assert.ok(callback.searchParams.get("code"));

      const launch = await until(() =>
        sandbox.events().find((e) => e.event === "second-instance" && e.argv.includes(handedOver.url)),
      );
      assert.ok(launch, "the redirect came back as a later launch of the program");
      const received = await until(() =>
        session.executeScript("return window.__received.length ? window.__received : null"),
      );
      assert.deepEqual(
        received.map((m) => [m.event, m.payload]),
        [[appConfig.callbackEvent, handedOver.url]],
      );

      // The road's end as a user sees it: the code signs the tenant's user in.
      const exchanged = await pageInvoke(session, "handle_ciam_oauth_callback", {
        callbackUrl: handedOver.url,
        ...tenantArgs,
        redirectUri: kRedirectUri,
      });
      assert.ok(!exchanged.error, exchanged.error);
      const user = await pageInvoke(session, "get_user_info");
      assert.equal(user.value?.email, kTestUser);
      await app.shots.take(session, "after-callback");
    } finally {
      assert.ok(await driver.close(session));
    }
  });
});
