// The dashboard in the real application with the local stack: the user signs in through the fake
// system browser, the user's comparison folders are seeded in the storage emulator with the
// user's own storage token, and the project list, rename, delete, the kept tab and the two themes
// are checked as the user sees them and in the emulator.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { AppDriver, pageInvoke, Shots } from "../harness/app.mjs";
import { deployment, outputDir } from "../harness/paths.mjs";
import { kTestUser, Sandbox } from "../harness/sandbox.mjs";
import { until } from "../harness/wait.mjs";

const kContainer = "comparisons-done";
const kOtherUser = "grace.hopper@corvanel.test";
const kProjects = 7;
const kFilesPerProject = 8;
const identity = deployment.identity;
const tenantArgs = {
  clientId: identity.clientId,
  tenantSubdomain: identity.tenantSubdomain,
  tenantId: identity.tenantId,
  userFlow: identity.userFlow,
};

async function signIn(session) {
  const button = await until(() => session.findElement(By.xpath("//button[normalize-space()='Sign In']")));
  assert.ok(button, "the signed-out dashboard offers the sign-in");
  await button.click();
  const menu = await until(() => session.findElement(By.css('button[aria-label="User menu"]')));
  assert.ok(menu, "the sign-in through the system browser completed");
}

// The results container's token of the signed-in user, from the backend's issuer.
async function containerToken(session) {
  const bearer = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
  assert.ok(bearer.value, JSON.stringify(bearer));
  const url = `${deployment.backend.baseUrl}/sas-issuer-backend/generate_sas?email=${encodeURIComponent(kTestUser)}`;
  const reply = await until(async () => {
    const answer = await pageInvoke(session, "backend_api_request", {
      url,
      method: "GET",
      headers: { Authorization: `Bearer ${bearer.value}`, "Content-Type": "application/json" },
      body: null,
    });
    return answer.value ? JSON.parse(answer.value) : null;
  });
  assert.equal(reply?.status, 200);
  return reply.body.containers[kContainer].container_sas_token;
}

// Runs a storage command until the native rate limit lets it through; {value} or {error}.
async function storage(session, command, args) {
  for (;;) {
    const answer = await pageInvoke(session, command, args);
    if (!String(answer.error ?? "").startsWith("Rate limited")) return answer;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function upload(session, token, blobName) {
  const data = [...Buffer.from(JSON.stringify({ blob: blobName }))];
  const answer = await storage(session, "upload_blob_rest", {
    storageAccount: deployment.storage.accountName,
    containerName: kContainer,
    blobName,
    data,
    sasToken: token,
    contentType: "application/json",
  });
  assert.ok(answer.value, `${blobName}: ${answer.error}`);
}

// Every blob name of the container, read in the emulator (no prefix, no cache).
async function blobNames(session, token) {
  const answer = await storage(session, "list_blobs_detailed", {
    args: { storage_account: deployment.storage.accountName, container_name: kContainer, sas_token: token },
  });
  assert.ok(answer.value, answer.error);
  return answer.value.map((b) => b.name);
}

const shownProjects = (session) =>
  session.executeScript("return [...document.querySelectorAll('li[data-project]')].map((li) => li.dataset.project)");

async function untilShown(session, check) {
  return until(async () => {
    const shown = await shownProjects(session);
    return check(shown) ? shown : null;
  });
}

async function projectAction(session, project, action) {
  const row = await session.findElement(By.css(`li[data-project="${project}"]`));
  await row.findElement(By.css('button[aria-label="Project actions"]')).click();
  await row.findElement(By.xpath(`.//button[@role='menuitem' and normalize-space()='${action}']`)).click();
  return row;
}

// Types into a React field and presses a key. Key events sent through the driver did not reach the
// field in the window under Xvfb, so the text is set as the browser's own input would set it
// (the value setter and an input event) and the key goes to the field as a keydown event.
async function typeInto(session, field, text, key) {
  await session.executeScript(
    `const [field, text, key] = arguments;
     field.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));`,
    field,
    text,
    key,
  );
}

async function setTheme(session, theme) {
  await session.executeScript(
    "localStorage.setItem('theme', arguments[0]); window.dispatchEvent(new CustomEvent('themechange', { detail: arguments[0] }));",
    theme,
  );
  return session.executeScript("return document.documentElement.classList.contains('dark')");
}

describe("the dashboard's projects", () => {
  let sandbox;
  let driver;
  let session;
  let token;
  let shots;

  before(async () => {
    sandbox = await Sandbox.create("dashboard");
    driver = await AppDriver.start(sandbox);
    shots = new Shots(outputDir("dashboard"));
    session = await driver.open();
    await signIn(session);
    token = await containerToken(session);
    for (let p = 0; p < kProjects; p++) {
      for (let f = 0; f < kFilesPerProject; f++) await upload(session, token, `${kTestUser}/project-${p}/file-${f}.json`);
    }
    await upload(session, token, `${kTestUser}/loose.json`);
    await upload(session, token, `${kOtherUser}/not-yours/file-0.json`);
    await session.navigate().refresh();
  });

  after(async () => {
    if (session) assert.ok(await driver.close(session));
    sandbox?.dispose();
  });

  it("lists the user's projects, five and then the rest, and none of another user's", async () => {
    const first = await untilShown(session, (shown) => shown.length === 5);
    assert.ok(first, "five projects shown");
    const more = await session.findElement(By.xpath("//button[normalize-space()='Load more (2 remaining)']"));
    assert.equal(await session.findElement(By.css("[data-project-count]")).getText(), String(kProjects));
    assert.equal(await setTheme(session, "light"), false);
    await shots.take(session, "projects-light");
    assert.equal(await setTheme(session, "dark"), true);
    await shots.take(session, "projects-dark");
    await setTheme(session, "light");
    await more.click();
    const all = await untilShown(session, (shown) => shown.length === kProjects);
    assert.deepEqual([...all].sort(), Array.from({ length: kProjects }, (_, p) => `project-${p}`));
  });

  it("refuses a rename to '..' and leaves the blobs alone", async () => {
    const before = await blobNames(session, token);
    const row = await projectAction(session, "project-0", "Rename");
    await typeInto(session, await row.findElement(By.css("input")), "..", "Enter");
    const alert = await until(() => row.findElement(By.css('[role="alert"]')));
    assert.ok(alert, "the refusal is shown");
    await shots.take(session, "rename-refused");
    await typeInto(session, await row.findElement(By.css("input")), "project-0", "Escape");
    assert.deepEqual(await blobNames(session, token), before);
  });

  it("renames to 'A&B (v2)': the files move to the cleaned folder and load from there", async () => {
    const row = await projectAction(session, "project-0", "Rename");
    await typeInto(session, await row.findElement(By.css("input")), "A&B (v2)", "Enter");
    assert.ok(await untilShown(session, (shown) => shown.includes("AB (v2)") && !shown.includes("project-0")));
    const names = await blobNames(session, token);
    assert.equal(names.filter((n) => n.startsWith(`${kTestUser}/project-0/`)).length, 0);
    const moved = names.filter((n) => n.startsWith(`${kTestUser}/AB (v2)/`));
    assert.equal(moved.length, kFilesPerProject);
    const read = await storage(session, "fetch_azure_blob_content", {
      args: {
        storage_account: deployment.storage.accountName,
        container_name: kContainer,
        blob_name: `${kTestUser}/AB (v2)/file-3.json`,
        sas_token: token,
      },
    });
    assert.deepEqual(JSON.parse(read.value ?? "null"), { blob: `${kTestUser}/project-0/file-3.json` }, read.error);
  });

  it("deletes every blob of a project after the confirmation", async () => {
    await projectAction(session, "project-1", "Delete");
    const confirm = await session.findElement(By.xpath("//div[@role='dialog']//button[normalize-space()='Delete']"));
    await shots.take(session, "delete-confirmation");
    await confirm.click();
    assert.ok(await untilShown(session, (shown) => !shown.includes("project-1") && shown.length === kProjects - 1));
    const names = await blobNames(session, token);
    assert.equal(names.filter((n) => n.startsWith(`${kTestUser}/project-1/`)).length, 0);
    assert.ok(names.includes(`${kOtherUser}/not-yours/file-0.json`), "another user's blob stays");
  });

  it("keeps the tab across a reload", async () => {
    await session.findElement(By.xpath("//button[normalize-space()='New project']")).click();
    assert.ok(await until(() => session.findElement(By.xpath("//h1[normalize-space()='Import from Figma']"))));
    await session.navigate().refresh();
    const heading = await until(() => session.findElement(By.xpath("//h1[normalize-space()='Import from Figma']")));
    assert.ok(heading, "the import step is still shown after the reload");
    await shots.take(session, "tab-after-reload");
  });
});
