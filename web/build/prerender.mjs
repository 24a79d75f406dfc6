// Writes each route's build-time markup into its document, so the first paint needs no script,
// and copies the not-found document to its other two keys byte for byte.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { defaultConfigDir } from "./settings.mjs";
import { kPageMark, notFoundCopies, notFoundSource, routes } from "./routes.mjs";

// The export folder: CORVANEL_WEB_OUT when set (the native build gives each build folder its
// own), else the front-end folder that config/app.json names (out/).
export function frontendDist() {
  if (process.env.CORVANEL_WEB_OUT) return path.resolve(process.env.CORVANEL_WEB_OUT);
  const app = JSON.parse(fs.readFileSync(path.join(defaultConfigDir, "app.json"), "utf8"));
  return path.resolve(defaultConfigDir, app.build.frontendDist);
}

// The build-time renderer's bundle: under web/ so that it finds web/node_modules, one per export
// folder so that two builds never share one.
export function ssrDist(webDir) {
  if (!process.env.CORVANEL_WEB_OUT) return path.join(webDir, "dist/ssr");
  const id = createHash("sha256").update(frontendDist()).digest("hex").slice(0, 16);
  return path.join(webDir, "dist", `ssr-${id}`);
}

// The file at the export's root that names the deployment it was built for; the page-set
// generator checks it and leaves it out of the embedded pages.
export const kExportMarker = "corvanel-export.json";

export async function prerender(webDir, deployment) {
  const outDir = frontendDist();
  const { render } = await import(pathToFileURL(path.join(ssrDist(webDir), "render.js")).href);
  for (const route of routes) {
    const file = path.join(outDir, route.html);
    const html = fs.readFileSync(file, "utf8");
    const at = html.indexOf(kPageMark);
    if (at < 0 || html.indexOf(kPageMark, at + 1) >= 0) {
      throw new Error(`${route.html}: expected exactly one ${kPageMark}`);
    }
    const markup = render(route.page);
    fs.writeFileSync(file, html.slice(0, at) + markup + html.slice(at + kPageMark.length));
  }
  for (const copy of notFoundCopies) {
    const target = path.join(outDir, copy);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(path.join(outDir, notFoundSource), target);
  }
  fs.writeFileSync(path.join(outDir, kExportMarker), `${JSON.stringify({ deployment })}\n`);
  return outDir;
}
