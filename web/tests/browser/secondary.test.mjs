// The secondary pages in Chromium under the application's policy, with a stand-in bridge for the
// signed-in user: the user menu's links load /profile and /help as new documents, "System"
// follows the browser's colour scheme, sign-out leaves for "/", and the not-found page follows
// the system scheme under all three paths.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./chromium.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

function signedIn(email) {
  let next = 1;
  let signedOut = false;
  window.__calls = [];
  const answers = {
    is_authenticated: () => !signedOut,
    get_ciam_access_token: () => (signedOut ? Promise.reject("not signed in") : "access-token"),
    get_user_info: () => ({ email, name: "Ada", sub: "0123456789abcdef", oid: "0123456789abcdef" }),
    sign_out: () => {
      signedOut = true;
      return null;
    },
    clear_backend_token: () => null,
    "plugin:updater|check": () => null,
    list_blobs_detailed: () => [],
    backend_api_request: () => JSON.stringify({ body: { user_folder: email, containers: {} }, headers: {}, status: 200, statusText: "OK" }),
  };
  window.__corvanelIpc = {
    async invoke(cmd, args) {
      window.__calls.push(cmd);
      if (cmd === "plugin:event|listen") return next++;
      if (cmd.startsWith("track_telemetry") || cmd === "plugin:event|unlisten") return null;
      const answer = answers[cmd];
      if (!answer) throw `unexpected command ${cmd}`;
      return answer(args);
    },
    registerCallback: () => next++,
    unregisterCallback() {},
    deliver() {},
  };
}

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains("dark"));

describe("the secondary pages in the browser", () => {
  it("reaches /profile and /help from the user menu as new documents", async () => {
    const { page, problems } = await openPage(browser, "/", (p) => p.addInitScript(signedIn, "ada@example.test"));
    try {
      await page.setViewportSize({ width: 1400, height: 900 });
      for (const [entry, url, heading] of [
        ["Profile Settings", "/profile", "Profile Settings"],
        ["Help & Support", "/help", "Help & Support"],
      ]) {
        await page.goto(new URL("/", page.url()).href);
        await page.getByLabel("User menu").click();
        await Promise.all([page.waitForURL((u) => u.pathname === url), page.getByRole("menuitem", { name: entry }).click()]);
        await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
      }
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  it("follows the browser's colour scheme while System is chosen on /profile, and signs out to /", async () => {
    const { page, problems } = await openPage(browser, "/profile", async (p) => {
      await p.addInitScript(signedIn, "ada@example.test");
      await p.addInitScript(() => localStorage.setItem("theme", "system"));
      await p.emulateMedia({ colorScheme: "light" });
    });
    try {
      await page.getByText("User ID: 01234567...").waitFor();
      assert.equal(await isDark(page), false);
      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
      await page.getByRole("button", { name: "Preferences" }).click();
      await page.getByRole("button", { name: /Light/ }).click();
      assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "light");
      assert.equal(await isDark(page), false);
      await page.emulateMedia({ colorScheme: "light" });
      await page.emulateMedia({ colorScheme: "dark" });
      assert.equal(await isDark(page), false, "Light no longer follows the system");

      await page.getByRole("button", { name: "General" }).click();
      await Promise.all([page.waitForURL((u) => u.pathname === "/"), page.getByRole("button", { name: "Sign Out" }).click()]);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  it("shows the same not-found page under its three paths, dark by the system scheme alone", async () => {
    const seen = new Set();
    for (const url of ["/404.html", "/404", "/_not-found"]) {
      const { page, problems } = await openPage(browser, url, async (p) => {
        await p.emulateMedia({ colorScheme: "dark" });
        await p.addInitScript(() => localStorage.setItem("theme", "light"));
      });
      try {
        const text = await page.locator("#root").innerText();
        assert.match(text, /404\s+This page could not be found\./);
        assert.equal(await page.title(), "404: This page could not be found.");
        const bg = await page.evaluate(() => getComputedStyle(document.querySelector("#root > div")).backgroundColor);
        assert.equal(bg, "rgb(0, 0, 0)", url);
        seen.add(await page.locator("#root").innerHTML());
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    }
    assert.equal(seen.size, 1);
  });
});
