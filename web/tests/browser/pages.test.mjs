// Every route of the built export in Debian's Chromium, served under the application's content
// security policy: the page renders from its pre-rendered markup, hydrates without a mismatch,
// and nothing is refused by the policy or logged as an error.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { parse, parseFragment, serialize } from "parse5";
import { kNotFoundTitle } from "../../build/head.mjs";
import { ssrDist } from "../../build/prerender.mjs";
import { notFoundCopies, notFoundSource, routes } from "../../build/routes.mjs";
import { THEME_SCRIPT } from "../../build/themeScript.mjs";
import { launchBrowser, openPage, outDir } from "./chromium.mjs";
import { scriptTexts } from "./server.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Every document key with the path that reaches it and the page it holds.
const documents = [
  ...routes.map((r) => ({ url: r.path, file: r.html, page: r.page, notFound: Boolean(r.notFound) })),
  ...notFoundCopies.map((file) => ({ url: "/" + file, file, page: "notFound", notFound: true })),
];

// Opened bare in a plain browser, the two callback pages fail as they must (no code in the
// query) and print that failure; nothing else may be printed anywhere.
const kExpectedErrors = {
  "/auth/callback": "console error: [ERROR] ❌ Auth callback failed: Error: No authorization code received.",
  "/auth/backend-callback": "console error: [ERROR] Backend auth callback error: Error: No authorization code received",
  "/test-variant-b": "console error: Failed to check auth status: Desktop bridge is not available",
};

let browser;
let render;

before(async () => {
  ({ render } = await import(pathToFileURL(path.join(ssrDist(webDir), "render.js")).href));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

function rootMarkup(html) {
  let found = null;
  const visit = (node) => {
    if (found) return;
    if (node.attrs?.some((a) => a.name === "id" && a.value === "root")) found = node;
    for (const child of node.childNodes ?? []) visit(child);
  };
  visit(parse(html));
  assert.ok(found, "no #root element");
  return serialize(found);
}

const open = (url, prepare) => openPage(browser, url, prepare);

describe("every route in Chromium under the application's policy", () => {
  for (const doc of documents) {
    it(`${doc.url} (${doc.file})`, async () => {
      const html = fs.readFileSync(path.join(outDir, doc.file), "utf8");
      const prerendered = rootMarkup(html);
      // Both sides through the same parser, so only a difference in content can fail.
      assert.equal(prerendered, serialize(parseFragment(render(doc.page))), "pre-rendered markup differs");
      assert.match(prerendered, /<(h1|h2|p)\b/, "the document holds no markup");

      // Page timers stand still: /auth/success closes its window after 2 s and the update notice
      // checks after 3 s, neither of which belongs to rendering the route.
      const { page, response, problems } = await open(doc.url, (p) => p.clock.install());
      try {
        assert.equal(response.status(), 200);
        assert.ok(response.headers()["content-security-policy"], "no policy header");
        assert.deepEqual(await page.evaluate(() => window.__violations), []);
        const expected = kExpectedErrors[doc.url];
        assert.deepEqual(
          problems.map((p) => (expected && p.startsWith(expected) ? expected : p)),
          expected ? [expected] : [],
        );
        const title = await page.title();
        assert.equal(title, doc.notFound ? kNotFoundTitle : "Corvanel");
        const text = await page.locator("#root").innerText();
        assert.ok(text.trim().length > 0, "nothing shown");
        if (doc.notFound) assert.match(text, /404\s+This page could not be found\./);
      } finally {
        await page.close();
      }
    });
  }
});

describe("the documents of the export", () => {
  it("carries the three not-found documents byte for byte identical", () => {
    const source = fs.readFileSync(path.join(outDir, notFoundSource));
    for (const copy of notFoundCopies) assert.ok(source.equals(fs.readFileSync(path.join(outDir, copy))), copy);
  });

  it("gives every document the shared root, one inline script (the theme script) and its preloads", () => {
    const roots = new Set();
    for (const doc of documents) {
      const html = fs.readFileSync(path.join(outDir, doc.file), "utf8");
      roots.add(html.match(/<html[^>]*>/)[0] + html.match(/<body[^>]*>/)[0]);
      const inline = scriptTexts(html).filter((t) => t !== "");
      assert.deepEqual(inline, [THEME_SCRIPT], doc.file);
      const preloads = [...html.matchAll(/<link rel="preload" href="([^"]+)" as="font"/g)].map((m) => m[1]);
      if (doc.notFound) {
        assert.deepEqual(preloads, [], doc.file);
        assert.match(html, /<meta name="robots" content="noindex">/);
      } else {
        assert.equal(preloads.length, 4, doc.file);
        for (const p of preloads) {
          assert.match(p, /^\/assets\/[a-z-]+-latin-(400|wght)-normal-[\w-]+\.woff2$/);
          assert.ok(fs.existsSync(path.join(outDir, p)), p);
        }
      }
      assert.match(html, /<link rel="icon" href="\/favicon\.ico" sizes="256x256" type="image\/x-icon">/);
      assert.match(html, /<link rel="icon" href="\/app-icon\.svg"/);
    }
    assert.equal(roots.size, 1, [...roots].join("\n"));
    const [root] = roots;
    assert.match(root, /<html lang="en" class="fv-instrument-sans fv-goldman fv-roboto fv-inter">/);
    assert.match(root, /<body class="font-instrument-sans antialiased">/);
  });
});

describe("the style sheet and theme in the browser", () => {
  for (const [stored, scheme, dark] of [
    ["dark", "light", true],
    ["light", "dark", false],
    [null, "dark", true],
    [null, "light", false],
    ["blue", "dark", false],
  ]) {
    it(`stored theme ${stored} with a ${scheme} system starts ${dark ? "dark" : "light"} before any module runs`, async () => {
      const { page, problems } = await open("/profile", async (p) => {
        await p.emulateMedia({ colorScheme: scheme });
        await p.addInitScript((value) => {
          if (value === null) localStorage.removeItem("theme");
          else localStorage.setItem("theme", value);
          // Record the class as the body starts, before the page's module scripts run.
          document.addEventListener("readystatechange", () => {
            if (document.readyState === "interactive") {
              window.__darkAtParse = document.documentElement.classList.contains("dark");
            }
          });
        }, stored);
      });
      try {
        assert.equal(await page.evaluate(() => window.__darkAtParse), dark);
        const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(bg, dark ? "rgb(10, 10, 10)" : "rgb(255, 255, 255)");
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }

  it("sets all text at weight 400 in Instrument Sans, Goldman only by its class", async () => {
    const { page } = await open("/");
    try {
      const r = await page.evaluate(async () => {
        const make = (cls) => {
          const el = document.createElement("span");
          el.className = cls;
          el.textContent = "Corvanel";
          document.body.append(el);
          return getComputedStyle(el);
        };
        return {
          bold: make("font-bold").fontWeight,
          boldFamily: make("font-bold").fontFamily,
          goldman: make("font-goldman font-bold").fontFamily,
          goldmanWeight: make("font-goldman font-bold").fontWeight,
          instrumentLoaded: document.fonts.check('16px "Instrument Sans"'),
          goldmanLoaded: [...document.fonts].some((f) => f.family === "Goldman" && f.status === "loaded"),
        };
      });
      assert.equal(r.bold, "400");
      assert.match(r.boldFamily, /^"Instrument Sans", "Instrument Sans Fallback"/);
      assert.match(r.goldman, /^Goldman, "Goldman Fallback"/);
      assert.equal(r.goldmanWeight, "400");
      assert.equal(r.instrumentLoaded, true);
      assert.equal(r.goldmanLoaded, true);
    } finally {
      await page.close();
    }
  });

  it("hides an element fixed at the bottom by its inline style, not one placed by classes", async () => {
    const { page } = await open("/help");
    try {
      const r = await page.evaluate(() => {
        const inline = document.createElement("div");
        inline.style.position = "fixed";
        inline.style.bottom = "16px";
        inline.textContent = "badge";
        // Positioned by a class, as the notices of the interface are.
        const sheet = document.createElement("style");
        sheet.textContent = ".corner-notice { position: fixed; bottom: 16px; right: 16px; }";
        document.head.append(sheet);
        const classed = document.createElement("div");
        classed.className = "corner-notice";
        classed.textContent = "notice";
        document.body.append(inline, classed);
        return {
          styleAttr: inline.getAttribute("style"),
          inline: getComputedStyle(inline).display,
          classed: getComputedStyle(classed).display,
          classedPosition: getComputedStyle(classed).position,
        };
      });
      assert.match(r.styleAttr, /position: fixed/);
      assert.equal(r.inline, "none");
      assert.equal(r.classed, "block");
      assert.equal(r.classedPosition, "fixed");
    } finally {
      await page.close();
    }
  });

  it("stops animations and transitions while the root carries window-hidden", async () => {
    const { page } = await open("/test-azure");
    try {
      const r = await page.evaluate(async () => {
        const el = document.createElement("div");
        el.className = "animate-spin";
        el.style.transition = "opacity 60s linear";
        document.body.append(el);
        const animation = el.getAnimations()[0];
        const running = animation?.playState;
        document.documentElement.classList.add("window-hidden");
        el.style.opacity = "0";
        const hidden = { play: el.getAnimations().find((a) => a.animationName === "spin")?.playState,
                         opacity: getComputedStyle(el).opacity };
        document.documentElement.classList.remove("window-hidden");
        const back = el.getAnimations().find((a) => a.animationName === "spin")?.playState;
        return { running, hidden, back };
      });
      assert.equal(r.running, "running");
      assert.equal(r.hidden.play, "paused");
      assert.equal(r.hidden.opacity, "0");
      assert.equal(r.back, "running");
    } finally {
      await page.close();
    }
  });
});
