// The set-up every test file of the real window shares: call it inside `describe`, and its hooks
// give the file a sandbox (private home, bus, keyring, fake browser), a driver for it and an
// output folder with a screenshot taker, all ended after the file's last test.
//
//   describe("…", () => {
//     const app = realWindow("my-feature");
//     it("…", async () => { const session = await app.driver.open(); … });
//   });
import { after, before } from "node:test";
import { AppDriver, Shots } from "./app.mjs";
import { outputDir } from "./paths.mjs";
import { Sandbox } from "./sandbox.mjs";

// `options.user`: the e-mail the file signs in with (see Sandbox.create).
export function realWindow(name, options = {}) {
  const app = { sandbox: null, driver: null, out: null, shots: null };
  before(async () => {
    app.sandbox = await Sandbox.create(name, options);
    app.driver = await AppDriver.start(app.sandbox);
    app.out = outputDir(name);
    app.shots = new Shots(app.out);
  });
  after(async () => {
    app.sandbox?.keepBrowserPages(app.out);
    await app.sandbox?.dispose({ keepLogIn: app.out });
  });
  return app;
}
