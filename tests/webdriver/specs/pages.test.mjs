// The secondary pages in the real application with the local stack: the user menu leads to the
// profile and help pages, the theme chosen on the profile survives a restart, /test-azure runs
// the storage steps for the signed-in user against the emulator, /test-variant-b shows the
// application's refusal of its capture command, the three not-found paths show one page, and
// "Sign Out" on the profile leaves for the dashboard's signed-out screen.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { realWindow } from "../harness/fixture.mjs";
import { kTestUser } from "../harness/sandbox.mjs";
import { By, found, illegibleTextsSettled, kSignIn, openUserMenu } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const pathOf = (session) => session.executeScript("return location.pathname");
const isDark = (session) => session.executeScript("return document.documentElement.classList.contains('dark')");

async function goTo(session, path, marker) {
  await session.executeScript("location.assign(arguments[0])", path);
  await until(async () => (await pathOf(session)) === path);
  return found(session, marker);
}

async function menuEntry(session, label, path) {
  await openUserMenu(session);
  await (await found(session, By.xpath(`//*[@role='menu']//a[normalize-space()='${label}']`))).click();
  assert.ok(await until(async () => (await pathOf(session)) === path), `${label} led to ${await pathOf(session)}`);
}

// Sets a React field's text as the browser's own input does (driver key events did not reach
// fields in the window under Xvfb).
async function typeInto(session, field, text) {
  await session.executeScript(
    `const [field, text] = arguments;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    field,
    text,
  );
}

describe("the secondary pages in the real window", () => {
  const app = realWindow("pages");
  let session;

  it("leads from the dashboard's user menu to the profile, where Dark survives a restart", async () => {
    session = await app.driver.open();
    await (await found(session, kSignIn)).click();
    await menuEntry(session, "Profile Settings", "/profile");
    await found(session, By.xpath(`//h2[normalize-space()='${kTestUser}']`));
    await app.shots.take(session, "profile-general");

    await (await found(session, byText("button", "Preferences"))).click();
    await (await found(session, By.xpath("//button[contains(normalize-space(), 'Dark')]"))).click();
    assert.equal(await isDark(session), true);
    assert.equal(await session.executeScript("return localStorage.getItem('theme')"), "dark");
    await app.shots.take(session, "profile-preferences-dark");
    assert.deepEqual(await illegibleTextsSettled(session, "html", "body"), [], "the profile in the dark theme");

    assert.ok(await app.driver.close(session), "the program ended with the session");
    session = await app.driver.open();
    await found(session, By.css("button[aria-label='User menu']"));
    assert.equal(await isDark(session), true, "the restarted application starts dark");
    await app.shots.take(session, "dashboard-dark-after-restart");
    assert.deepEqual(await illegibleTextsSettled(session, "html", "body"), [], "the dashboard in the dark theme");
  });

  it("leads to the help page, which renders its sections", async () => {
    await menuEntry(session, "Help & Support", "/help");
    await found(session, byText("h2", "Welcome to Corvanel Desktop"));
    await (await found(session, By.xpath("//button[@role='tab' and contains(normalize-space(), 'FAQ')]"))).click();
    await found(session, byText("h2", "Is my data secure?"));
    assert.equal(await isDark(session), true);
    await app.shots.take(session, "help-faq-dark");
    assert.deepEqual(await illegibleTextsSettled(session, "html", "body"), [], "the help page in the dark theme");
  });

  it("runs /test-azure for the signed-in user against the local stack and shows each step's outcome", async () => {
    const run = await goTo(session, "/test-azure", byText("button", "Run Connection Tests"));
    await until(async () => (await run.isEnabled()) || null);
    await run.click();
    const lines = await until(async () => {
      const button = await session.findElement(By.xpath("//button[contains(., 'Tests')]"));
      if ((await button.getText()) !== "Run Connection Tests") return null;
      const shown = await session.executeScript(
        "return [...document.querySelectorAll('ul[aria-label=\"Test Results\"] li')].map((li) => li.textContent)",
      );
      return shown.length > 0 ? shown : null;
    });
    await app.shots.take(session, "test-azure-run");
    assert.ok(lines, "the run finished");
    assert.deepEqual(lines.slice(0, 5), [
      "🔵 Starting Azure Blob Storage Connection Test...",
      "🔵 Creating service instance...",
      "✅ Service created successfully",
      "🔵 Test 1: Testing connection...",
      "✅ Connection successful! Found 3 containers",
    ]);
    assert.ok(lines.includes('🔵 Test 3: Listing blobs in "figma-extracts"...'), lines.join("\n"));
    assert.ok(lines.some((l) => /^✅ Found \d+ blobs in figma-extracts$/.test(l)), lines.join("\n"));
    // Test 4 shows what the stack answers: the user's container token may not cover reading the
    // container's properties, and then the run ends with that refusal as its one error line.
    const afterTest4 = lines.slice(lines.indexOf("🔵 Test 4: Getting container properties...") + 1);
    if (afterTest4[0].startsWith("❌")) {
      assert.deepEqual(afterTest4, ["❌ Test failed: HTTP 403 Forbidden: Failed to get container properties"]);
    } else {
      assert.deepEqual(afterTest4.slice(0, 2), ["✅ Container properties retrieved successfully", "✅ All tests completed successfully! 🎉"]);
    }
  });

  it("shows the refusal of the capture command on /test-variant-b", async () => {
    await goTo(session, "/test-variant-b", By.xpath(`//*[normalize-space()='Signed in as: ${kTestUser}']`));
    const url = await found(session, By.css("input[type='url']"));
    await typeInto(session, url, "  https://lab.example.com  ");
    await (await found(session, By.xpath("//button[contains(., 'Start Variant B Capture')]"))).click();
    const output = await found(session, By.css("[data-testid='variant-b-output']"));
    const text = await until(async () => (await output.getProperty("textContent")) || null);
    assert.equal(text, "❌ ERROR:\n\nCommand capture_with_webview_login not found");
    await found(session, By.xpath("//*[@role='status' and normalize-space()='❌ Capture failed']"));
    await session.executeScript("arguments[0].scrollIntoView({ block: 'center' })", output);
    await app.shots.take(session, "test-variant-b-refusal");
  });

  it("shows the same not-found page under its three paths", async () => {
    const pages = new Set();
    for (const path of ["/404.html", "/404", "/_not-found"]) {
      await goTo(session, path, byText("h2", "This page could not be found."));
      assert.equal(await session.getTitle(), "404: This page could not be found.");
      pages.add(await session.executeScript("return document.getElementById('root').innerHTML"));
      await app.shots.take(session, `not-found-${path.replace(/\W/g, "")}`);
    }
    assert.equal(pages.size, 1);
  });

  it("signs out from the profile and lands on the dashboard's signed-out screen", async () => {
    await goTo(session, "/profile", byText("h1", "Profile Settings"));
    await (await found(session, By.xpath("//main//button[normalize-space()='Sign Out']"))).click();
    await found(session, kSignIn);
    assert.equal(await pathOf(session), "/");
    await app.shots.take(session, "signed-out-after-profile");
    assert.ok(await app.driver.close(session));
  });
});
