// The application under WebDriver: Debian's WebKitWebDriver started in a sandbox's environment,
// and sessions whose browser is the application itself. A session starts the program (the test
// variant unless told otherwise) with its automation flag; ending the session closes the main
// view, which ends the program.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { Builder } from "selenium-webdriver";
import { hasOwner, ownerPid } from "./bus.mjs";
import { appConfig, automatedApp } from "./paths.mjs";
import { startProcess, stopProcess } from "./sandbox.mjs";
import { until } from "./wait.mjs";

// The flag that makes the test variant accept sessions; the shipped program knows no such flag.
export const kAutomationFlag = "--automation";
// The application names its sessions after its product name; the driver matches browserName.
export const kBrowserName = appConfig.productName;
const kAppBusName = appConfig.identifier;

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).once("error", reject));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The live processes whose parent is `pid`.
function childProcesses(pid) {
  const children = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;  // ended meanwhile
    }
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(ppid) === pid && state !== "Z") children.push(Number(entry));
  }
  return children;
}

export function capabilities(binary) {
  return {
    browserName: kBrowserName,
    "webkitgtk:browserOptions": { binary, args: [kAutomationFlag] },
  };
}

export class AppDriver {
  // WebKitWebDriver on a free loopback port, with the sandbox's environment (which the programs
  // it starts inherit), its output kept in the sandbox.
  static async start(sandbox) {
    const port = await freePort();
    const log = fs.openSync(path.join(sandbox.root, "webdriver.log"), "a");
    const proc = startProcess("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: sandbox.env,
      stdio: ["ignore", log, log],
    });
    fs.closeSync(log);
    const url = `http://127.0.0.1:${port}`;
    const ready = await until(async () => (await fetch(`${url}/status`)).ok);
    if (!ready) {
      await stopProcess(proc);
      throw new Error("WebKitWebDriver did not answer");
    }
    const driver = new AppDriver(sandbox, url, proc);
    // A test that failed half-way may leave the program running: it goes before the driver.
    sandbox.onDispose(async () => {
      await driver.endStartedPrograms();
      await stopProcess(proc);
    });
    return driver;
  }

  constructor(sandbox, url, proc) {
    this.sandbox = sandbox;
    this.url = url;
    this.proc = proc;
  }

  // A session on a fresh start of `binary`. Waits for any earlier instance to leave the bus
  // first: a start while one still runs would only hand its arguments over to it.
  async open({ binary = automatedApp() } = {}) {
    await this.untilAppGone();
    return new Builder().usingServer(this.url).withCapabilities(capabilities(binary)).build();
  }

  // Ends the session, which closes the window and so the program; resolves once the program has
  // left the bus (false if it had to be ended by its process id).
  async close(session) {
    await session.quit();
    return this.untilAppGone();
  }

  // Resolves once no instance holds the bus name: true when it left by itself, false when it had
  // to be ended (by its process id) after the patience ran out.
  async untilAppGone() {
    if (await until(() => this.appGone())) return true;
    await this.endApp();
    return false;
  }

  // Ends every program the driver started that still runs (a session that failed can leave one
  // behind), by process id, and waits until they are gone.
  async endStartedPrograms() {
    const driverPid = this.proc.child.pid;
    for (const pid of childProcesses(driverPid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch (error) {
        // Ended by itself since it was listed.
        if (error.code !== "ESRCH") throw error;
      }
    }
    await until(() => childProcesses(driverPid).length === 0);
  }

  // Ends the running instance, if any, by its process id (the driver started it for this test).
  async endApp() {
    const pid = await ownerPid(this.sandbox.env, kAppBusName);
    if (pid) process.kill(pid, "SIGKILL");
    await until(() => this.appGone());
  }

  async appGone() {
    return !(await hasOwner(this.sandbox.env, kAppBusName));
  }

  // The process of the running application, or null.
  appPid() {
    return ownerPid(this.sandbox.env, kAppBusName);
  }
}

// Runs a command through the page's own bridge; {value} or {error} (the command's error text).
export function pageInvoke(session, command, args = {}) {
  return session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__corvanelIpc.invoke(arguments[0], arguments[1])
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    command,
    args,
  );
}

// Screenshots of the window's page, numbered in the order taken.
export class Shots {
  constructor(dir) {
    this.dir = dir;
    this.count = 0;
  }

  // The driver's screenshot is the last frame the page painted, and under a loaded software
  // renderer a frame can lag the document by hundreds of milliseconds: the shot waits until the
  // page has rendered twice more.
  async take(session, label) {
    await session.executeAsyncScript(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    this.count += 1;
    const file = path.join(this.dir, `${String(this.count).padStart(2, "0")}-${label}.png`);
    fs.writeFileSync(file, Buffer.from(await session.takeScreenshot(), "base64"));
    return file;
  }
}
