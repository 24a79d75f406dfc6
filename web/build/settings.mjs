// Loads config/app.json and the deployment file chosen at build time, checks every value the
// interface embeds and returns the record that the build hands to the interface as
// __CORVANEL_SETTINGS__. A bad value stops the build here rather than shipping a page set that
// signs in against a malformed authority or posts telemetry to a half-written address.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const defaultConfigDir = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../config",
);

export class SettingsError extends Error {
  constructor(message) {
    super(message);
    this.name = "SettingsError";
  }
}

const kGuid = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const kHost = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*$/;
const kLabel = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const kSuffix = /^\.[a-z0-9.-]+$/;
const kAccount = /^[a-z0-9]{3,24}$/;
const kEmail = /^[^\s@]+@[^\s@]+$/;
const kLoopbackHttp = /^http:\/\/127\.0\.0\.1:[0-9]+(\/.*)?$/;

/** Reads one deployment; throws SettingsError with the file and setting named. */
export function loadSettings({
  deployment = process.env.CORVANEL_DEPLOYMENT || "local",
  configDir = defaultConfigDir,
} = {}) {
  if (!/^[a-z0-9][a-z0-9-]*$/.test(deployment)) {
    throw new SettingsError(`deployment name '${deployment}' must be a plain file name such as 'local'`);
  }
  const app = readJson(path.join(configDir, "app.json"), "config/app.json");
  const deployFile = path.join(configDir, "deploy", `${deployment}.json`);
  if (!fs.existsSync(deployFile)) {
    throw new SettingsError(`deployment '${deployment}' has no settings file: ${deployFile}`);
  }
  const deploy = readJson(deployFile, `config/deploy/${deployment}.json`);
  return checkSettings(app, deploy, deployment);
}

function readJson(file, name) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (err) {
    throw new SettingsError(`${name}: cannot read settings: ${err.message}`);
  }
}

/** Checks the parsed files and returns the interface's settings record. */
export function checkSettings(app, deploy, deployment) {
  const c = new Checker(`config/deploy/${deployment}.json`, deploy, deployment);
  const a = new Checker("config/app.json", app, deployment);

  if (c.text("deployment") !== deployment) {
    c.fail("deployment", `names '${deploy.deployment}', expected '${deployment}'`);
  }
  const containers = a.get("storage.containers");
  if (!Array.isArray(containers) || containers.length !== 3 ||
      !containers.every((n) => typeof n === "string" && /^[a-z0-9-]{3,63}$/.test(n))) {
    a.fail("storage.containers", "must list the three container names");
  }
  const urlScheme = a.text("urlScheme");
  if (!/^[a-z][a-z0-9+.-]*$/.test(urlScheme)) a.fail("urlScheme", `is not a URL scheme: '${urlScheme}'`);
  const pageOrigin = a.text("pageOrigin");
  if (!/^[a-z][a-z0-9+.-]*:\/\/[a-z0-9.-]+$/.test(pageOrigin)) {
    a.fail("pageOrigin", `must be scheme://host without a path: '${pageOrigin}'`);
  }

  return {
    deployment,
    productName: a.text("productName"),
    version: a.matching("version", /^[0-9]+\.[0-9]+\.[0-9]+$/, "must be a version such as 1.2.3"),
    urlScheme,
    callbackPath: a.matching("callbackPath", /^[a-z0-9/-]+$/, "must be a plain path"),
    pageOrigin,
    containers: [...containers],
    urlRules: {
      blobHostSuffix: c.matching("urlRules.blobHostSuffix", kSuffix, "must be a host suffix with its leading dot"),
      gatewayHostSuffix: c.matching("urlRules.gatewayHostSuffix", kSuffix, "must be a host suffix with its leading dot"),
      tenantHostSuffix: c.matching("urlRules.tenantHostSuffix", kSuffix, "must be a host suffix with its leading dot"),
      loginHost: c.host("urlRules.loginHost"),
    },
    identity: {
      hostPattern: c.origin("identity.hostPattern", "{subdomain}", "tenant"),
      loginDomain: c.host("identity.loginDomain"),
      clientId: c.guid("identity.clientId"),
      tenantId: c.guid("identity.tenantId"),
      tenantSubdomain: c.optional("identity.tenantSubdomain", kLabel, "must be empty or one lower-case host label"),
      primaryDomain: c.host("identity.primaryDomain", { optional: true }),
      userFlow: c.matching("identity.userFlow", /^[A-Za-z0-9_-]+$/, "must be a user-flow name"),
      googleIdp: c.idp("identity.googleIdp"),
      microsoftPersonalIdp: c.idp("identity.microsoftPersonalIdp"),
    },
    backend: {
      baseUrl: c.origin("backend.baseUrl"),
      clientId: c.guid("backend.clientId"),
    },
    storage: {
      accountName: c.optional("storage.accountName", kAccount, "must be empty or 3 to 24 lower-case letters and digits"),
      blobHostPattern: c.origin("storage.blobHostPattern", "{account}", "account"),
    },
    designTool: {
      authorizeOrigin: c.origin("designTool.authorizeOrigin"),
      shareEmail: c.optional("designTool.shareEmail", kEmail, "must be empty or an e-mail address"),
    },
    telemetry: {
      instrumentationKey: c.guid("telemetry.instrumentationKey"),
      ingestionEndpoint: c.endpoint("telemetry.ingestionEndpoint"),
      liveEndpoint: c.endpoint("telemetry.liveEndpoint"),
      applicationId: c.guid("telemetry.applicationId"),
    },
  };
}

class Checker {
  constructor(file, json, deployment) {
    this.file = file;
    this.json = json;
    this.deployment = deployment;
  }

  fail(key, why) {
    throw new SettingsError(`${this.file}: setting '${key}' ${why}`);
  }

  get(key) {
    let v = this.json;
    for (const part of key.split(".")) {
      if (v === null || typeof v !== "object" || !(part in v)) this.fail(key, "is missing");
      v = v[part];
    }
    return v;
  }

  text(key) {
    const v = this.get(key);
    if (typeof v !== "string") this.fail(key, "must be a text");
    return v;
  }

  matching(key, re, why) {
    const v = this.text(key);
    if (!re.test(v)) this.fail(key, `${why}: '${v}'`);
    return v;
  }

  optional(key, re, why) {
    const v = this.text(key);
    if (v !== "" && !re.test(v)) this.fail(key, `${why}: '${v}'`);
    return v;
  }

  guid(key) {
    return this.optional(key, kGuid, "must be empty or a GUID (8-4-4-4-12 hexadecimal digits)");
  }

  host(key, { optional = false } = {}) {
    const v = this.text(key);
    if (optional && v === "") return v;
    if (!kHost.test(v)) this.fail(key, `must be a lower-case host name without scheme, port or path: '${v}'`);
    return v;
  }

  // Claim values are compared as whole texts; surrounding space would silently never match.
  idp(key) {
    const v = this.text(key);
    if (v !== v.trim() || /\s/.test(v)) this.fail(key, `must not contain spaces: '${v}'`);
    return v;
  }

  // An https origin, or plain http on loopback in the local profile only. `placeholder` is
  // replaced by a sample value so that patterns are checked like the addresses they make.
  origin(key, placeholder, sample) {
    const v = this.text(key);
    const probe = placeholder ? v.replaceAll(placeholder, sample) : v;
    if (probe.endsWith("/")) this.fail(key, `must not end with '/': '${v}'`);
    if (/^https:\/\/[^/]+$/.test(probe) && isHttpsOrigin(probe)) return v;
    if (this.deployment === "local" && kLoopbackHttp.test(probe)) return v;
    this.fail(key, `must be an https address (plain http only on loopback in the local profile): '${v}'`);
  }

  endpoint(key) {
    const v = this.text(key);
    if (v === "") return v;
    if (!v.endsWith("/")) this.fail(key, `must end with '/': '${v}'`);
    const origin = v.replace(/\/$/, "").replace(/^(https?:\/\/[^/]+).*$/, "$1");
    if (/^https:\/\/[^/]+$/.test(origin) && isHttpsOrigin(origin)) return v;
    if (this.deployment === "local" && kLoopbackHttp.test(origin)) return v;
    this.fail(key, `must be an https address (plain http only on loopback in the local profile): '${v}'`);
  }
}

function isHttpsOrigin(text) {
  try {
    const url = new URL(text);
    return url.protocol === "https:" && kHost.test(url.hostname) && url.origin === text;
  } catch {
    return false;
  }
}
