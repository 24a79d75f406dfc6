// The world of one test file: a folder with a home and XDG folders of its own, a session bus of
// its own (so the application's single instance, its URL hand-over and the Secret Service are
// this file's alone), an unlocked gnome-keyring on that bus, and the fake browser registered as
// the home's default for http and https. Everything started here is ended by dispose(), by its
// process id.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { busCall, hasOwner } from "./bus.mjs";
import { kFakeBrowser, runFolder } from "./paths.mjs";
import { readJsonLines, until } from "./wait.mjs";

// Only this throw-away keyring is protected by it.
const kKeyringPassword = "corvanel-test";
const kFakeBrowserEntry = "corvanel-fake-browser.desktop";
export const kTestUser = "ada.lovelace@corvanel.test";

// Variables of the caller that would steer the desktop helpers (xdg-open, GIO) elsewhere.
const kDesktopVariables = ["BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
  "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS_OVERRIDE", "SSH_AUTH_SOCK"];

function makeFolders(root) {
  const home = path.join(root, "home");
  const folders = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_RUNTIME_DIR: path.join(root, "run"),
  };
  for (const folder of Object.values(folders)) fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folders.XDG_RUNTIME_DIR, 0o700);
  return folders;
}

// A desktop entry and mimeapps.list, exactly what a browser installed for the user leaves behind.
function registerFakeBrowser(env) {
  const launcher = path.join(env.HOME, ".local/bin/corvanel-fake-browser");
  fs.mkdirSync(path.dirname(launcher), { recursive: true });
  fs.writeFileSync(launcher, `#!/bin/sh\nexec '${process.execPath}' '${kFakeBrowser}' "$@"\n`, {
    mode: 0o700,
  });
  const applications = path.join(env.XDG_DATA_HOME, "applications");
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(applications, kFakeBrowserEntry),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Fake browser",
      "NoDisplay=true",
      `Exec=${launcher} %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;",
      "",
    ].join("\n"),
  );
  fs.writeFileSync(
    path.join(env.XDG_CONFIG_HOME, "mimeapps.list"),
    [
      "[Default Applications]",
      `x-scheme-handler/http=${kFakeBrowserEntry}`,
      `x-scheme-handler/https=${kFakeBrowserEntry}`,
      `text/html=${kFakeBrowserEntry}`,
      "",
    ].join("\n"),
  );
}

function startProcess(command, args, options) {
  const child = spawn(command, args, options);
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  child.once("error", () => {});
  return { child, exited };
}

async function stopProcess(proc) {
  if (!proc || proc.child.exitCode !== null || proc.child.signalCode !== null) return;
  proc.child.kill("SIGTERM");
  const ended = await Promise.race([proc.exited, new Promise((r) => setTimeout(() => r(null), 5000))]);
  if (ended === null) {
    proc.child.kill("SIGKILL");
    await proc.exited;
  }
}

// A session bus on a socket inside the sandbox. Nothing is started on demand (no service
// folders): the accessibility bus that GTK and WebKit ask for would otherwise outlive the test.
function busConfig(socket) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;
}

async function startBus(root, env) {
  const config = path.join(root, "bus.conf");
  fs.writeFileSync(config, busConfig(path.join(root, "bus")));
  const log = fs.openSync(path.join(root, "bus.log"), "a");
  const bus = startProcess(
    "dbus-daemon",
    [`--config-file=${config}`, "--nofork", "--nopidfile", "--print-address=1"],
    { env, stdio: ["ignore", "pipe", log] },
  );
  fs.closeSync(log);
  const address = await new Promise((resolve, reject) => {
    let text = "";
    bus.child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    bus.exited.then(() => reject(new Error("dbus-daemon ended during start-up")));
  });
  return { bus, address };
}

async function startKeyring(env) {
  const keyring = startProcess(
    "gnome-keyring-daemon",
    ["--foreground", "--unlock", "--components=secrets"],
    { env, stdio: ["pipe", "ignore", "ignore"] },
  );
  keyring.child.stdin.end(kKeyringPassword);
  const up = await until(() => hasOwner(env, "org.freedesktop.secrets"), { what: "the Secret Service" });
  if (!up) throw new Error("gnome-keyring did not take org.freedesktop.secrets");
  return keyring;
}

export class Sandbox {
  // `name` names the folder (the test file's name, for the reader of a kept failure); `user` is
  // the e-mail the fake browser signs in with (a file of its own user starts with empty folders).
  static async create(name, { user = kTestUser } = {}) {
    const root = fs.mkdtempSync(path.join(runFolder(), `${name}-`));
    const folders = makeFolders(root);
    const env = { ...process.env, ...folders };
    for (const variable of kDesktopVariables) delete env[variable];
    Object.assign(env, {
      CORVANEL_TEST_EVENTS: path.join(root, "events.jsonl"),
      CORVANEL_FAKE_BROWSER_LOG: path.join(root, "fake-browser.jsonl"),
      CORVANEL_FAKE_BROWSER_PAGES: path.join(root, "fake-browser-pages"),
      CORVANEL_FAKE_BROWSER_USER: user,
    });
    const sandbox = new Sandbox(root, env, user);
    try {
      const { bus, address } = await startBus(root, env);
      sandbox.processes.push(bus);
      env.DBUS_SESSION_BUS_ADDRESS = address;
      sandbox.processes.push(await startKeyring(env));
      registerFakeBrowser(env);
    } catch (error) {
      await sandbox.dispose();
      throw error;
    }
    return sandbox;
  }

  constructor(root, env, user) {
    this.root = root;
    this.env = env;
    this.user = user;
    this.processes = [];
    this.cleanups = [];
  }

  // Runs `cleanup` at dispose(), before the sandbox's own processes end (latest first).
  onDispose(cleanup) {
    this.cleanups.push(cleanup);
  }

  // The application's test record (start-up handlers, relayed events, answered commands).
  events() {
    return readJsonLines(this.env.CORVANEL_TEST_EVENTS);
  }

  // The fake browser's steps.
  browserLog() {
    return readJsonLines(this.env.CORVANEL_FAKE_BROWSER_LOG);
  }

  // Copies the pages the fake browser loaded into `dir` (the test's output).
  keepBrowserPages(dir) {
    const folder = this.env.CORVANEL_FAKE_BROWSER_PAGES;
    if (!fs.existsSync(folder)) return;
    for (const name of fs.readdirSync(folder)) fs.copyFileSync(path.join(folder, name), path.join(dir, name));
  }

  // Object paths of the Secret Service items whose attributes include `attributes` (locked or
  // not).
  async secretItems(attributes) {
    const dict = Object.entries(attributes)
      .map(([k, v]) => `${JSON.stringify(k)}: ${JSON.stringify(v)}`)
      .join(", ");
    const reply = await busCall(this.env, {
      dest: "org.freedesktop.secrets",
      path: "/org/freedesktop/secrets",
      method: "org.freedesktop.Secret.Service.SearchItems",
      args: [`{${dict}}`],
    });
    // "([objectpath '/…/1', '/…/2'], @ao [])": unlocked items, then locked ones.
    return [...reply.matchAll(/'(\/org\/freedesktop\/secrets\/[^']+)'/g)].map((m) => m[1]);
  }

  // `keepLogIn`: a folder that gets the driver's output, with the application's standard error
  // (its start-up failures and errors), once every program has ended.
  async dispose({ keepLogIn = null } = {}) {
    for (const cleanup of this.cleanups.reverse()) await cleanup().catch(() => {});
    this.cleanups = [];
    for (const proc of this.processes.reverse()) await stopProcess(proc);
    this.processes = [];
    const log = path.join(this.root, "webdriver.log");
    if (keepLogIn && fs.existsSync(log)) fs.copyFileSync(log, path.join(keepLogIn, "application-output.log"));
    if (!process.env.CORVANEL_WEBDRIVER_KEEP) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

export { startProcess, stopProcess };
