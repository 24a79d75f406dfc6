// The dashboard in the real application with the local stack: the user signs in through the fake
// system browser, the user's comparison folders are seeded in the storage emulator with the
// user's own storage token, and the project list, rename, delete, the kept tab and the two themes
// are checked as the user sees them and in the emulator.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { AppDriver, Shots } from "../harness/app.mjs";
import { projectAction, untilShown } from "../harness/dashboard.mjs";
import { deployment, outputDir } from "../harness/paths.mjs";
import { kTestUser, Sandbox } from "../harness/sandbox.mjs";
import { blobNames, nativeCall, storageTokens } from "../harness/storage.mjs";
import { setTheme, signIn, typeInto } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";

const kContainer = "comparisons-done";
const kOtherUser = "grace.hopper@corvanel.test";
const kProjects = 7;
const kFilesPerProject = 8;

async function upload(session, token, blobName) {
  const data = [...Buffer.from(JSON.stringify({ blob: blobName }))];
  const answer = await nativeCall(session, "upload_blob_rest", {
    storageAccount: deployment.storage.accountName,
    containerName: kContainer,
    blobName,
    data,
    sasToken: token,
    contentType: "application/json",
  });
  assert.ok(answer.value, `${blobName}: ${answer.error}`);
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
    token = (await storageTokens(session)).containers[kContainer].container_sas_token;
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
    const before = await blobNames(session, kContainer, token);
    const row = await projectAction(session, "project-0", "Rename");
    await typeInto(session, await row.findElement(By.css("input")), "..", "Enter");
    const alert = await until(() => row.findElement(By.css('[role="alert"]')));
    assert.ok(alert, "the refusal is shown");
    await shots.take(session, "rename-refused");
    await typeInto(session, await row.findElement(By.css("input")), "project-0", "Escape");
    assert.deepEqual(await blobNames(session, kContainer, token), before);
  });

  it("renames to 'A&B (v2)': the files move to the cleaned folder and load from there", async () => {
    const row = await projectAction(session, "project-0", "Rename");
    await typeInto(session, await row.findElement(By.css("input")), "A&B (v2)", "Enter");
    assert.ok(await untilShown(session, (shown) => shown.includes("AB (v2)") && !shown.includes("project-0")));
    const names = await blobNames(session, kContainer, token);
    assert.equal(names.filter((n) => n.startsWith(`${kTestUser}/project-0/`)).length, 0);
    const moved = names.filter((n) => n.startsWith(`${kTestUser}/AB (v2)/`));
    assert.equal(moved.length, kFilesPerProject);
    const read = await nativeCall(session, "fetch_azure_blob_content", {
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
    const names = await blobNames(session, kContainer, token);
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
