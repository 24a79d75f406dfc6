// Only the test variant accepts automation: the same driver, home and capabilities that open a
// session on it get none from the program users run, whose binary does not even hold the call
// that would allow it.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, it } from "node:test";
import { realWindow } from "../harness/fixture.mjs";
import { automatedApp, shippedApp } from "../harness/paths.mjs";
import { until } from "../harness/wait.mjs";

const kAllowCall = "webkit_web_context_set_automation_allowed";

describe("automation is for the test variant only", () => {
  const app = realWindow("refusal");

  it("opens a session on the test variant", async () => {
    const session = await app.driver.open({ binary: automatedApp() });
    assert.ok(await app.driver.close(session));
  });

  it("gets no session from the shipped program", async () => {
    // The driver starts it and reaches it (a program it could not start or reach fails with
    // "Failed to connect to browser"), but finds no automation there to match.
    await assert.rejects(app.driver.open({ binary: shippedApp() }), {
      name: "SessionNotCreatedError",
      message: /Failed to match capabilities/,
    });
    // The driver may leave it running; it must not outlive the test.
    await app.driver.endStartedPrograms();
    // The bus lets go of a killed program's name a moment after it died.
    assert.ok(await until(() => app.driver.appGone()), `still on the bus as ${await app.driver.appPid()}`);
  });

  it("leaves the call that allows automation out of the shipped binary", () => {
    const holds = (file) => fs.readFileSync(file).includes(kAllowCall);
    assert.equal(holds(shippedApp()), false);
    assert.equal(holds(automatedApp()), true);
  });
});
