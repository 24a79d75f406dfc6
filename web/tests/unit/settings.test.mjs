// @vitest-environment node
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { checkSettings, defaultConfigDir, loadSettings, SettingsError } from "../../build/settings.mjs";

const app = JSON.parse(fs.readFileSync(path.join(defaultConfigDir, "app.json"), "utf8"));
const local = JSON.parse(fs.readFileSync(path.join(defaultConfigDir, "deploy/local.json"), "utf8"));

function withChange(base, key, value) {
  const copy = structuredClone(base);
  const parts = key.split(".");
  let at = copy;
  for (const p of parts.slice(0, -1)) at = at[p];
  if (value === undefined) delete at[parts.at(-1)];
  else at[parts.at(-1)] = value;
  return copy;
}

function failure(fn) {
  try {
    fn();
  } catch (err) {
    expect(err).toBeInstanceOf(SettingsError);
    return err.message;
  }
  throw new Error("expected the settings to be refused");
}

describe("settings loader", () => {
  it.each(["local", "production"])("accepts the repository's %s deployment", (deployment) => {
    const s = loadSettings({ deployment });
    expect(s.deployment).toBe(deployment);
    expect(s.version).toBe(app.version);
    expect(s.containers).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
  });

  it("reads the deployment named by CORVANEL_DEPLOYMENT, local by default", () => {
    const saved = process.env.CORVANEL_DEPLOYMENT;
    try {
      delete process.env.CORVANEL_DEPLOYMENT;
      expect(loadSettings().deployment).toBe("local");
      process.env.CORVANEL_DEPLOYMENT = "production";
      expect(loadSettings().deployment).toBe("production");
    } finally {
      if (saved === undefined) delete process.env.CORVANEL_DEPLOYMENT;
      else process.env.CORVANEL_DEPLOYMENT = saved;
    }
  });

  it.each([
    ["a malformed id", "identity.clientId", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4", "must be empty or a GUID"],
    ["an id with a stray character", "backend.clientId", "7a8b9c0d-1e2f-4a3b-9c4d-5e6f7a8b9c0z", "must be empty or a GUID"],
    ["a telemetry key that is not a GUID", "telemetry.instrumentationKey", "secret", "must be empty or a GUID"],
    ["a host with a scheme", "identity.loginDomain", "https://ciamlogin.localhost", "without scheme"],
    ["a primary domain with a path", "identity.primaryDomain", "corvanel.localhost/x", "without scheme"],
    ["a login host with a port", "urlRules.loginHost", "login.localhost:443", "without scheme"],
    ["a base address with a trailing slash", "backend.baseUrl", "http://127.0.0.1:47110/", "must not end with '/'"],
    ["a base address over plain http off loopback", "backend.baseUrl", "http://api.example.test", "must be an https address"],
    ["an endpoint without trailing slash", "telemetry.ingestionEndpoint", "http://127.0.0.1:47130", "must end with '/'"],
    ["a live endpoint without trailing slash", "telemetry.liveEndpoint", "https://live.example.test/x", "must end with '/'"],
    ["an account name with upper case", "storage.accountName", "DevStore", "lower-case letters and digits"],
    ["a tenant label with a dot", "identity.tenantSubdomain", "a.b", "one lower-case host label"],
    ["a host suffix without its dot", "urlRules.blobHostSuffix", "blob.localhost", "leading dot"],
    ["a provider value with spaces", "identity.googleIdp", " google.com", "must not contain spaces"],
    ["a missing setting", "backend.clientId", undefined, "is missing"],
    ["a number where a text belongs", "identity.tenantId", 12, "must be a text"],
    ["a design-tool origin over plain http off loopback", "designTool.authorizeOrigin", "http://design.example.test", "must be an https address"],
    ["a design-tool origin with a path", "designTool.authorizeOrigin", "https://design.example.test/oauth", "must be an https address"],
    ["a sharing address that is not one", "designTool.shareEmail", "designer", "must be empty or an e-mail address"],
  ])("refuses %s", (_name, key, value, why) => {
    const message = failure(() => checkSettings(app, withChange(local, key, value), "local"));
    expect(message).toContain("config/deploy/local.json");
    expect(message).toContain(`'${key}'`);
    expect(message).toContain(why);
  });

  it("allows plain http on loopback only in the local profile", () => {
    const production = withChange(local, "deployment", "production");
    const message = failure(() => checkSettings(app, production, "production"));
    expect(message).toContain("must be an https address");
  });

  it("accepts empty identifiers, which a deployment fills in later", () => {
    let s = withChange(local, "identity.clientId", "");
    s = withChange(s, "identity.googleIdp", "");
    s = withChange(s, "storage.accountName", "");
    expect(checkSettings(app, s, "local").identity.clientId).toBe("");
  });

  it("refuses a deployment file that names another deployment", () => {
    expect(failure(() => checkSettings(app, local, "production"))).toContain("names 'local', expected 'production'");
  });

  it.each([
    ["a name that climbs out of the folder", "../app", "must be a plain file name"],
    ["a deployment without a file", "staging", "has no settings file"],
  ])("refuses %s", (_name, deployment, why) => {
    expect(failure(() => loadSettings({ deployment }))).toContain(why);
  });

  it("names the file when it is not JSON", () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-settings-"));
    try {
      fs.mkdirSync(path.join(dir, "deploy"));
      fs.copyFileSync(path.join(defaultConfigDir, "app.json"), path.join(dir, "app.json"));
      fs.writeFileSync(path.join(dir, "deploy/local.json"), "{ not json");
      expect(failure(() => loadSettings({ deployment: "local", configDir: dir }))).toContain(
        "config/deploy/local.json: cannot read settings",
      );
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
