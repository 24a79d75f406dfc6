// Where the tests find the build, the checkout's settings and their own output. The run script
// (../run) sets the CORVANEL_WEBDRIVER_* variables; a test started by hand falls back to the
// default build folder.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const kSourceRoot = path.resolve(here, "../../..");
export const kFakeBrowser = path.resolve(here, "../fake-browser.mjs");

export function buildDir() {
  return process.env.CORVANEL_WEBDRIVER_BUILD || path.join(kSourceRoot, "build");
}

// The program the tests drive, and the one users get.
export const automatedApp = () => path.join(buildDir(), "tests/webdriver/corvanel_automated");
export const shippedApp = () => path.join(buildDir(), "src/corvanel");

export function runFolder() {
  return process.env.CORVANEL_WEBDRIVER_TMP || os.tmpdir();
}

// Screenshots and other output of the test named `name`, kept after the run.
export function outputDir(name) {
  const base = process.env.CORVANEL_WEBDRIVER_OUT || path.join(buildDir(), "tests/webdriver/webdriver-output");
  const dir = path.join(base, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

const readJson = (file) => JSON.parse(fs.readFileSync(path.join(kSourceRoot, file), "utf8"));
export const appConfig = readJson("config/app.json");
// The tests run against the local stack, which serves the local deployment's settings.
export const deployment = readJson("config/deploy/local.json");

// The tenant argument set that the identity commands take, for the local deployment.
export const tenantArgs = {
  clientId: deployment.identity.clientId,
  tenantSubdomain: deployment.identity.tenantSubdomain,
  tenantId: deployment.identity.tenantId,
  userFlow: deployment.identity.userFlow,
};
