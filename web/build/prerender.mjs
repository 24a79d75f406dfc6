// Writes each route's build-time markup into its document, so the first paint needs no script,
// and copies the not-found document to its other two keys byte for byte.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { defaultConfigDir } from "./settings.mjs";
import { kPageMark, notFoundCopies, notFoundSource, routes } from "./routes.mjs";

export function frontendDist() {
  const app = JSON.parse(fs.readFileSync(path.join(defaultConfigDir, "app.json"), "utf8"));
  return path.resolve(defaultConfigDir, app.build.frontendDist);
}

export async function prerender(webDir) {
  const outDir = frontendDist();
  const { render } = await import(pathToFileURL(path.join(webDir, "dist/ssr/render.js")).href);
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
  return outDir;
}
