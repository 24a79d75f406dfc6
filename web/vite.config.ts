import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
import { findLatinFaces, renderHead } from "./build/head.mjs";
import { kHeadMark, routes } from "./build/routes.mjs";
import { frontendDist, ssrDist } from "./build/prerender.mjs";
import { loadSettings } from "./build/settings.mjs";
import { THEME_SCRIPT } from "./build/themeScript.mjs";

const webDir = path.dirname(fileURLToPath(import.meta.url));
const pagesDir = path.join(webDir, "pages");
const repoDir = path.resolve(webDir, "..");

// Writes the shared head into every route document once the bundle's file names are known.
function sharedHead(productName: string): Plugin {
  return {
    name: "corvanel-shared-head",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        if (!html.includes(kHeadMark)) throw new Error(`${ctx.filename}: no ${kHeadMark} in the head`);
        const rel = path.relative(pagesDir, ctx.filename).split(path.sep).join("/");
        const route = routes.find((r) => r.html === rel);
        const fontFiles = ctx.bundle ? findLatinFaces(Object.keys(ctx.bundle)) : [];
        const head = renderHead({
          title: productName,
          notFound: Boolean(route?.notFound),
          fontFiles,
          themeScript: THEME_SCRIPT,
        });
        return html.replace(kHeadMark, head);
      },
    },
  };
}

// The icons are the repository's own; the page set carries copies under fixed names. So it does
// the Unicode font of the PDF report (Debian's fonts-dejavu-core, with its licence, which asks
// that the notice travel with the font), fetched only by a report whose texts need it.
function icons(): Plugin {
  const files: Record<string, string> = {
    "favicon.ico": "icons/icon.ico",
    "app-icon.svg": "icons/app-icon.svg",
    "app-icon.png": "icons/app-icon.png",
    "fonts/DejaVuSans.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "fonts/DejaVuSans-LICENSE.txt": "/usr/share/doc/fonts-dejavu-core/copyright",
  };
  return {
    name: "corvanel-icons",
    generateBundle() {
      for (const [fileName, source] of Object.entries(files)) {
        this.emitFile({ type: "asset", fileName, source: fs.readFileSync(path.resolve(repoDir, source)) });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.split("?")[0].slice(1) ?? "";
        if (!(name in files)) return next();
        res.end(fs.readFileSync(path.resolve(repoDir, files[name])));
      });
    },
  };
}

// The web view reads WOFF2; the packages' WOFF copies would only add dead weight to the page set.
function woff2Only(): Plugin {
  return {
    name: "corvanel-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]@fontsource(-variable)?[\\/].*\.css$/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, ""), map: null };
    },
  };
}

export default defineConfig(({ isSsrBuild }) => {
  const settings = loadSettings();
  return {
    root: pagesDir,
    base: "/",
    appType: "mpa",
    publicDir: false,
    define: { __CORVANEL_SETTINGS__: JSON.stringify(settings) },
    // The route documents name their entries relative to web/; the development server asks for
    // them by URL, below its root.
    resolve: { alias: [{ find: /^\/src\//, replacement: `${path.join(webDir, "src")}/` }] },
    plugins: [woff2Only(), react(), tailwindcss(), sharedHead(settings.productName), icons()],
    server: { port: 3000, strictPort: true, fs: { allow: [webDir, path.join(repoDir, "icons")] } },
    build: isSsrBuild
      ? { outDir: ssrDist(webDir), emptyOutDir: true, copyPublicDir: false }
      : {
          outDir: frontendDist(),
          emptyOutDir: true,
          assetsInlineLimit: 0,
          rollupOptions: {
            input: Object.fromEntries(routes.map((r) => [r.page, path.join(pagesDir, r.html)])),
          },
        },
  };
});
