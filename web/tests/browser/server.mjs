// Serves the static export on loopback the way the desktop shell serves its embedded page set:
// the same path-to-document lookup and, on every HTML response, the application's content
// security policy with script-src extended by the digest of every script file and of every
// script element of that page. Chromium then enforces exactly what the web view enforces.
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { parse } from "parse5";

const kTypes = {
  html: "text/html",
  js: "text/javascript",
  mjs: "text/javascript",
  css: "text/css",
  json: "application/json",
  txt: "text/plain",
  svg: "image/svg+xml",
  png: "image/png",
  ico: "image/x-icon",
  woff2: "font/woff2",
};

function walk(dir, base = dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...walk(full, base));
    else out.push("/" + path.relative(base, full).split(path.sep).join("/"));
  }
  return out;
}

function digest(bytes) {
  return `'sha256-${crypto.createHash("sha256").update(bytes).digest("base64")}'`;
}

/** Text of every script element in document order, as an HTML parser delivers it. */
export function scriptTexts(html) {
  const texts = [];
  const visit = (node) => {
    if (node.nodeName === "script") {
      texts.push((node.childNodes ?? []).filter((c) => c.nodeName === "#text").map((c) => c.value).join(""));
    }
    for (const child of node.childNodes ?? []) visit(child);
    if (node.content) visit(node.content);
  };
  visit(parse(html));
  return texts;
}

export function contentSecurityPolicy(app, deploy, scriptHashes) {
  const { csp, connectSrcHead, connectSrcTail } = app.security;
  const directives = { ...csp };
  directives["connect-src"] = [...connectSrcHead, ...deploy.connectSources, ...connectSrcTail].join(" ");
  const plainStorage = deploy.urlRules?.plainHttpStorageOrigin ?? "";
  if (plainStorage !== "") directives["img-src"] = `${csp["img-src"]} ${plainStorage}`;
  directives["script-src"] = [csp["script-src"], ...scriptHashes].join(" ");
  return Object.entries(directives)
    .map(([name, sources]) => `${name} ${sources}`)
    .join("; ");
}

// Invalid UTF-8 in a percent-encoded path becomes U+FFFD rather than an error.
function percentDecode(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "%" && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(text[i], "utf8"));
    }
  }
  return Buffer.from(bytes).toString("utf8");
}

export function lookupKey(keys, rawPath) {
  let p = rawPath.endsWith("/") ? rawPath.slice(0, -1) : rawPath;
  p = percentDecode(p);
  p = p === "" ? "index.html" : p.replace(/^\//, "");
  for (const candidate of [p, `${p}.html`, `${p}/index.html`, "index.html"]) {
    if (keys.has("/" + candidate)) return "/" + candidate;
  }
  return null;
}

/** Loads the export into memory and serves it on 127.0.0.1; resolves with {url, close}. */
export async function serveExport({ root, app, deploy }) {
  const files = new Map();
  for (const key of walk(root)) files.set(key, fs.readFileSync(path.join(root, key)));
  const globalHashes = [...files].filter(([k]) => k.endsWith(".js")).map(([, bytes]) => digest(bytes));
  const policies = new Map();
  for (const [key, bytes] of files) {
    if (!key.endsWith(".html")) continue;
    const pageHashes = scriptTexts(bytes.toString("utf8")).map((t) => digest(Buffer.from(t, "utf8")));
    policies.set(key, contentSecurityPolicy(app, deploy, [...globalHashes, ...pageHashes]));
  }

  const server = http.createServer((req, res) => {
    const rawPath = (req.url ?? "/").split("?")[0];
    const key = lookupKey(files, rawPath);
    if (!key) {
      res.writeHead(404).end();
      return;
    }
    const ext = key.slice(key.lastIndexOf(".") + 1);
    const headers = { "Content-Type": kTypes[ext] ?? "application/octet-stream", "Cache-Control": "no-store" };
    if (policies.has(key)) headers["Content-Security-Policy"] = policies.get(key);
    res.writeHead(200, headers).end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    policies,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
