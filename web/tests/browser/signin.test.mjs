// The sign-in road of the dashboard in Chromium, under the application's policy, with a stand-in
// for the desktop shell's bridge injected before any page script: "Sign In" → the authorization
// address handed to the system browser → the relayed callback → signed in, with the user menu;
// "Sign Out" → the sign-in card again; a restart with a stored session → signed in at once.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./chromium.mjs";

const kState = "STATE-SECRET-0123456789";
const kToken = "eyJhbGciOiJSUzI1NiJ9.eyJleHAiOjQxMDI0NDQ4MDB9.ACCESS-SECRET";
const kAuthorizeUrl = `http://127.0.0.1:47120/tenant/oauth2/v2.0/authorize?client_id=c&state=${kState}`;
const kUser = { email: "ada@example.test", name: "Ada", sub: "sub-0123456789", oid: "oid-abcdefghij" };

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// What the signed-in dashboard asks on its own: the storage tokens and the project list (an empty
// account); the sign-in road's commands are read without them.
const kPageOwnCommands = {
  backend_api_request: [
    JSON.stringify({ body: { user_folder: kUser.email, containers: { "comparisons-done": { sas_token: "sv=1" } } }, headers: {}, status: 200, statusText: "OK" }),
  ],
  list_blobs_detailed: [[]],
};

/**
 * Installs the stand-in bridge: each command answers with the next value of its list (or its only
 * value, repeated); a command without an answer rejects and is recorded in __unexpected.
 */
function withBridge(ownAnswers) {
  const answers = { ...kPageOwnCommands, ...ownAnswers };
  return async (page) => {
    await page.addInitScript((script) => {
      const callbacks = new Map();
      const listeners = new Map();
      let next = 1;
      window.__calls = [];
      window.__unexpected = [];
      window.__emit = (event, payload) => {
        for (const [id, l] of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id, payload });
      };
      window.__corvanelIpc = {
        async invoke(cmd, args) {
          window.__calls.push({ cmd, args });
          if (cmd === "plugin:event|listen") {
            listeners.set(next, { event: args.event, handler: args.handler });
            return next++;
          }
          if (cmd === "plugin:event|unlisten") return listeners.delete(args.eventId) && null;
          // Telemetry and the update notice's check (3 s after load) are not part of the road.
          if (cmd.startsWith("track_telemetry") || cmd === "plugin:updater|check") return null;
          const list = script[cmd];
          if (!list || list.length === 0) {
            window.__unexpected.push(cmd);
            throw `unexpected command ${cmd}`;
          }
          return list.length > 1 ? list.shift() : list[0];
        },
        registerCallback(fn) {
          callbacks.set(next, fn);
          return next++;
        },
        unregisterCallback(id) {
          callbacks.delete(id);
        },
        deliver(id, message) {
          callbacks.get(id)?.(message);
        },
      };
    }, answers);
  };
}

/** The dashboard, signed out, with a sign-in that starts and reaches the browser. */
function openSignedOut(more) {
  return openPage(
    browser,
    "/",
    withBridge({
      is_authenticated: [false],
      start_ciam_auth_flow: [{ url: kAuthorizeUrl, state: kState }],
      shell_open: [null],
      ...more,
    }),
  );
}

async function commands(page) {
  return (await page.evaluate(() => window.__calls.map((c) => c.cmd))).filter(
    (c) => !c.startsWith("plugin:") && !c.startsWith("track_telemetry") && !(c in kPageOwnCommands),
  );
}

async function telemetry(page) {
  return page.evaluate(() => window.__calls.filter((c) => c.cmd.startsWith("track_telemetry")));
}

describe("the sign-in road with the desktop bridge", () => {
  it("signs in through the system browser and out through the user menu", async () => {
    const { page, problems, messages } = await openSignedOut({
      handle_ciam_oauth_callback: ["Authentication successful"],
      get_ciam_access_token: [kToken],
      get_user_info: [kUser],
      sign_out: ["Signed out successfully"],
    });
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      d.dismiss();
    });
    try {
      const signIn = page.getByRole("button", { name: "Sign In" });
      await signIn.click();
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "shell_open"));
      const opened = await page.evaluate(() => window.__calls.find((c) => c.cmd === "shell_open").args);
      assert.deepEqual(opened, { path: kAuthorizeUrl });

      // A forged error callback first, then the real one twice, as a second launch may repeat it.
      await page.evaluate(() => window.__emit("oauth-callback", "dovirovaziv://auth/callback?error=x&error_description=Call%20us&state=forged"));
      const callback = `dovirovaziv://auth/callback?code=CODE-SECRET&state=${kState}`;
      await page.evaluate((url) => {
        window.__emit("oauth-callback", url);
        window.__emit("oauth-callback", url);
      }, callback);
      const menu = page.getByRole("button", { name: "User menu" });
      await menu.waitFor();
      await menu.click();
      assert.equal(await page.getByTestId("user-menu-email").innerText(), "ada@example.test");
      const [timing] = await page.evaluate(() => performance.getEntriesByName("corvanel:signin").map((m) => ({ duration: m.duration, detail: m.detail })));
      assert.ok(timing.duration >= timing.detail.nativeMs && timing.detail.nativeMs >= 0, JSON.stringify(timing));
      assert.equal(await page.getByText("ID: oid-abcd...").count(), 1);
      assert.deepEqual(await commands(page), [
        "is_authenticated", "start_ciam_auth_flow", "shell_open",
        "handle_ciam_oauth_callback", "get_ciam_access_token", "get_user_info",
      ]);

      await page.getByRole("menuitem", { name: "Sign Out" }).click();
      await signIn.waitFor();
      assert.equal((await commands(page)).at(-1), "sign_out");

      const events = (await telemetry(page)).map((c) => c.args.eventName);
      assert.deepEqual(events.filter((e) => e.startsWith("user_")), ["user_login", "user_logout"]);
      assert.equal(events.filter((e) => e === "app_start").length, 1);
      const sent = JSON.stringify(await telemetry(page));
      assert.doesNotMatch(sent, /SECRET/);
      assert.match(sent, /"platform":"linux"/);

      assert.deepEqual(dialogs, []);
      assert.deepEqual(await page.evaluate(() => window.__unexpected), []);
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(problems, []);
      assert.doesNotMatch(messages.join("\n"), /SECRET/);
    } finally {
      await page.close();
    }
  });

  it("shows the alert of a failed sign-in of its own", async () => {
    const { page } = await openSignedOut({});
    try {
      const dialog = new Promise((resolve) => page.once("dialog", (d) => d.dismiss().then(() => resolve(d.message()))));
      await page.getByRole("button", { name: "Sign In" }).click();
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "shell_open"));
      await page.evaluate((state) => window.__emit("oauth-callback", `dovirovaziv://auth/callback?error=access_denied&state=${state}`), kState);
      assert.equal(await dialog, "Login failed: OAuth error: access_denied - No description");
      assert.equal(await page.getByRole("button", { name: "Sign In" }).count(), 1);
    } finally {
      await page.close();
    }
  });

  it("restores a stored session at start: token first, then the user", async () => {
    const { page, problems } = await openPage(
      browser,
      "/",
      withBridge({ is_authenticated: [true], get_ciam_access_token: [kToken], get_user_info: [kUser] }),
    );
    try {
      await page.getByRole("button", { name: "User menu" }).click();
      assert.equal(await page.getByText("ID: sub-0123...").count(), 1);
      assert.deepEqual(await commands(page), ["is_authenticated", "get_ciam_access_token", "get_user_info"]);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
