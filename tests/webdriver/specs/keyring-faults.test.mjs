// A locked keyring, in the real window with the local stack. The user signed in while the keyring
// was open; then the keyring is locked (as the desktop does on a screen lock) and the application
// starts again. The sandbox has no unlock prompter, so the keyring stays locked: the application
// cannot read the session it kept there and offers "Sign In" (the session still counts as one,
// and a token request answers the keyring's error); signing in fails with the keyring's error
// ("Login failed: Failed to store PKCE session: …"). The kept session stays in the keyring, and no
// token, code or verifier of the run reached any file of the application's home or run-time
// folders instead.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { until as seleniumUntil } from "selenium-webdriver";
import { pageInvoke } from "../harness/app.mjs";
import { busCall } from "../harness/bus.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { tenantArgs } from "../harness/paths.mjs";
import { tenant } from "../harness/peers.mjs";
import { found, kSignIn, kUserMenu, signIn } from "../harness/ui.mjs";
import { kPatienceMs } from "../harness/wait.mjs";

const kUser = "faults.keyring@corvanel.test";
const kSessionItems = { service: "DovIrovazivDesktop" };
const kPkceItem = { service: "com.corvanel.desktop.pkce", account: "oauth_session" };

// Locks the keyring's default collection through the Secret Service, as a screen lock does.
async function lockKeyring(env) {
  const alias = await busCall(env, {
    dest: "org.freedesktop.secrets",
    path: "/org/freedesktop/secrets",
    method: "org.freedesktop.Secret.Service.ReadAlias",
    args: ["default"],
  });
  const collection = /'(\/org\/freedesktop\/secrets\/collection\/[^']+)'/.exec(alias)?.[1];
  assert.ok(collection, `the keyring has a default collection: ${alias}`);
  await busCall(env, {
    dest: "org.freedesktop.secrets",
    path: "/org/freedesktop/secrets",
    method: "org.freedesktop.Secret.Service.Lock",
    args: [`['${collection}']`],
  });
  const locked = await busCall(env, {
    dest: "org.freedesktop.secrets",
    path: collection,
    method: "org.freedesktop.DBus.Properties.Get",
    args: ["org.freedesktop.Secret.Collection", "Locked"],
  });
  assert.equal(locked, "(<true>,)", "the collection is locked");
}

// Every regular file under `dir`.
function filesUnder(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

// The forms in which a secret could be written down: as it is, URL-encoded, base64 and base64url.
function writtenForms(secret) {
  const base64 = Buffer.from(secret).toString("base64");
  return [secret, encodeURIComponent(secret), base64.replace(/=+$/, ""),
    Buffer.from(secret).toString("base64url")];
}

describe("a locked keyring", () => {
  let session;
  // Token texts of the run: the access token, and the code, verifier and refresh token the
  // application sent the tenant.
  const secrets = new Set();
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends.
  after(async () => {
    if (session) await app.driver.close(session);
    await tenant.configure({ expires_in: 3600, rotate_refresh: true });
  });
  const app = realWindow("keyring-faults", { user: kUser });

  before(async () => {
    // Tokens due for renewal at once, and a refresh token that a refresh keeps: the refresh that
    // follows the sign-in shows the tenant the very refresh token kept in the keyring.
    await tenant.configure({ expires_in: 300, rotate_refresh: false });
    session = await app.driver.open();
    await signIn(session);
    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.ok(token.value, JSON.stringify(token));
    secrets.add(token.value);
    for (const request of await tenant.tokenRequests()) {
      for (const field of ["code", "code_verifier", "refresh_token"]) {
        if (request[field]) secrets.add(request[field]);
      }
    }
    assert.ok(secrets.size >= 4, "token, code, verifier and refresh token of the sign-in were seen");
    assert.ok((await app.sandbox.secretItems(kSessionItems)).length >= 2, "the session is in the keyring");
  });

  it("offers Sign In after a restart with the keyring locked, keeping the session in it", async () => {
    await lockKeyring(app.sandbox.env);
    assert.ok(await app.driver.close(session), "the program ended with the session");
    session = null;
    session = await app.driver.open();
    await found(session, kSignIn);
    assert.deepEqual(await session.findElements(kUserMenu), []);
    await app.shots.take(session, "locked-keyring-sign-in");
    // The kept session is unreadable, not gone: it still counts as a session, and asking for a
    // token gives the keyring's error rather than "sign in again".
    assert.deepEqual(await pageInvoke(session, "is_authenticated"), { value: true });
    const refused = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.match(refused.error ?? "", /^Keychain get error: \S/, JSON.stringify(refused));
    assert.ok((await app.sandbox.secretItems(kSessionItems)).length >= 2, "the session's items are kept");
  });

  it("shows the keyring's error when a sign-in is started, and stores the sign-in nowhere else", async () => {
    const browserSteps = app.sandbox.browserLog().length;
    await (await found(session, kSignIn)).click();
    await session.wait(seleniumUntil.alertIsPresent(), kPatienceMs);
    const alert = await session.switchTo().alert();
    const text = await alert.getText();
    await alert.accept();
    // The dialog is the system's own and out of the page's screenshot: its text is kept instead.
    fs.writeFileSync(path.join(app.out, "sign-in-alert.txt"), `${text}\n`);
    assert.match(text, /^Login failed: Failed to store PKCE session: \S/);
    assert.ok(!/eyJ|code_verifier/.test(text), text);
    // Nothing went to the browser: no address was built without its pending record.
    assert.equal(app.sandbox.browserLog().length, browserSteps);
    assert.deepEqual(await app.sandbox.secretItems(kPkceItem), [], "no pending sign-in was written");
    // The button is back for another try once the keyring is open.
    await found(session, kSignIn);
    await app.shots.take(session, "after-failed-sign-in");
  });

  it("left no token, code or verifier in any file of the home or run-time folders", async () => {
    const files = [app.sandbox.env.HOME, app.sandbox.env.XDG_RUNTIME_DIR].flatMap(filesUnder);
    assert.ok(files.some((f) => f.includes("com.corvanel.desktop")), "the application's own files were looked at");
    const hits = [];
    for (const file of files) {
      const text = fs.readFileSync(file).toString("latin1");
      for (const secret of secrets) {
        if (writtenForms(secret).some((form) => text.includes(form))) hits.push(path.relative(app.sandbox.root, file));
      }
    }
    assert.deepEqual(hits, []);
  });
});
