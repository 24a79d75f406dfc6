#!/usr/bin/env node
// A stand-in for the desktop's web browser, registered in the tests' private home as the default
// handler of http and https (harness/sandbox.mjs). The desktop starts it with one address, as it
// would start a browser, and it acts as a user signing in: it loads the address, follows
// redirects, fills in and sends the local identity tenant's sign-in form with the test user's
// e-mail ($CORVANEL_FAKE_BROWSER_USER), and hands an address of any other scheme (the tenant's
// redirect to dovirovaziv://auth/callback) to the desktop the way a browser does, through
// xdg-open, so the running application receives it as a later launch.
//
// Each step goes to $CORVANEL_FAKE_BROWSER_LOG as one JSON line:
//   {step: "open", url}              the address it was started with
//   {step: "page", url, status, form} a page it loaded (form: whether it holds a form)
//   {step: "submit", url, fields}    the form it sent (field names only)
//   {step: "hand-over", url}         the address handed to the desktop
//   {step: "error", message}         why it stopped (it then exits with status 1)
// Every page it loads is kept as page-<n>.html in $CORVANEL_FAKE_BROWSER_PAGES when that is set.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { parse } from "parse5";

const kMaxSteps = 10;
const logFile = process.env.CORVANEL_FAKE_BROWSER_LOG;
const pagesDir = process.env.CORVANEL_FAKE_BROWSER_PAGES;
const user = process.env.CORVANEL_FAKE_BROWSER_USER || "test.user@corvanel.test";

function log(entry) {
  if (logFile) fs.appendFileSync(logFile, JSON.stringify({ ...entry, at_ms: Date.now() }) + "\n");
}

let pagesKept = 0;
function keepPage(html) {
  if (!pagesDir) return;
  fs.mkdirSync(pagesDir, { recursive: true });
  pagesKept += 1;
  fs.writeFileSync(path.join(pagesDir, `fake-browser-page-${pagesKept}.html`), html);
}

const attr = (node, name) => node.attrs?.find((a) => a.name === name)?.value;

function findAll(node, tag, found = []) {
  if (node.tagName === tag) found.push(node);
  for (const child of node.childNodes ?? []) findAll(child, tag, found);
  if (node.content) findAll(node.content, tag, found);  // <template>
  return found;
}

// The first form of the page as a request a browser would send once the e-mail field is filled:
// hidden fields keep their values, text and e-mail fields get the user's e-mail.
function formRequest(html, pageUrl) {
  const form = findAll(parse(html), "form")[0];
  if (!form) return null;
  const fields = new URLSearchParams();
  for (const input of findAll(form, "input")) {
    const name = attr(input, "name");
    if (!name) continue;
    const type = (attr(input, "type") || "text").toLowerCase();
    if (type === "hidden") fields.append(name, attr(input, "value") ?? "");
    else if (type === "email" || type === "text") fields.append(name, user);
  }
  const method = (attr(form, "method") || "get").toUpperCase();
  const action = new URL(attr(form, "action") || pageUrl, pageUrl);
  if (method === "GET") {
    action.search = fields.toString();
    return { url: action.href, init: { method: "GET" }, names: [...fields.keys()] };
  }
  return {
    url: action.href,
    init: {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: fields.toString(),
    },
    names: [...fields.keys()],
  };
}

// What a browser does with an address it cannot show: asks the desktop for the scheme's handler.
function handOver(url) {
  log({ step: "hand-over", url });
  execFileSync("xdg-open", [url], { stdio: "ignore", timeout: 60_000 });
}

async function browse(start) {
  let request = { url: start, init: { method: "GET" } };
  for (let step = 0; step < kMaxSteps; step++) {
    const protocol = new URL(request.url).protocol;
    if (protocol !== "http:" && protocol !== "https:") return handOver(request.url);
    const response = await fetch(request.url, { ...request.init, redirect: "manual" });
    const location = response.headers.get("location");
    if (response.status >= 300 && response.status < 400 && location) {
      const keepMethod = response.status === 307 || response.status === 308;
      request = {
        url: new URL(location, request.url).href,
        init: keepMethod ? request.init : { method: "GET" },
      };
      continue;
    }
    const html = await response.text();
    keepPage(html);
    const next = response.ok ? formRequest(html, request.url) : null;
    log({ step: "page", url: request.url, status: response.status, form: next !== null });
    if (!next) throw new Error(`stopped at ${request.url} (status ${response.status}, no form to send)`);
    log({ step: "submit", url: next.url, fields: next.names });
    request = next;
  }
  throw new Error(`more than ${kMaxSteps} steps`);
}

const start = process.argv[2];
log({ step: "open", url: start });
try {
  if (!start) throw new Error("started without an address");
  await browse(start);
} catch (error) {
  log({ step: "error", message: String(error?.message ?? error) });
  process.exitCode = 1;
}
