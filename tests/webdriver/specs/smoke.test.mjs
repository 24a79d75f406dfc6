// The test variant of the application in its real window under WebDriver: the session's browsing
// context is the main view showing the app's own page with its command bridge, the page can be
// read and scripted, screenshots show it, and ending the session ends the program.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, it } from "node:test";
import { pageInvoke } from "../harness/app.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { appConfig } from "../harness/paths.mjs";

// PNG files open with these eight bytes.
const kPngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe("the application driven through WebDriver", () => {
  const app = realWindow("smoke");

  it("drives the main window's own page, and ending the session ends the program", async () => {
    const session = await app.driver.open();
    let ended = false;
    try {
      const pid = await app.driver.appPid();
      assert.ok(pid, "the program runs and holds its bus name");
      const url = await session.getCurrentUrl();
      assert.ok(url.startsWith(`${appConfig.pageOrigin}/`), url);
      assert.equal(await session.getTitle(), appConfig.window.title);
      const heading = await session.findElement({ css: "h1" });
      assert.equal(await heading.getText(), appConfig.productName);

      // The page's bridge answers a real command: a fresh home has no session stored.
      assert.deepEqual(await pageInvoke(session, "is_authenticated"), { value: false });

      const shot = await app.shots.take(session, "start-page");
      const bytes = fs.readFileSync(shot);
      assert.ok(bytes.subarray(0, 8).equals(kPngSignature), "a PNG file");
      const rect = await session.executeScript("return [innerWidth, innerHeight]");
      assert.equal(bytes.readUInt32BE(16), rect[0], "as wide as the page's viewport");
      assert.equal(bytes.readUInt32BE(20), rect[1], "as tall as the page's viewport");
    } finally {
      ended = await app.driver.close(session);
    }
    assert.ok(ended, "the program left by itself when the session ended");
  });
});
