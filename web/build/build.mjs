// Builds the static export: the client bundle with one document per route, then the build-time
// renderer, then writes each route's markup into its document and copies the not-found one.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { prerender } from "./prerender.mjs";
import { loadSettings, SettingsError } from "./settings.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const configFile = path.join(webDir, "vite.config.ts");

try {
  // Checked here first so that a bad setting stops the build with its own message.
  const settings = loadSettings();
  await build({ configFile, logLevel: "warn" });
  await build({
    configFile,
    logLevel: "warn",
    build: { ssr: path.join(webDir, "src/render.tsx") },
  });
  const outDir = await prerender(webDir, settings.deployment);
  console.log(`web: built ${outDir} for the deployment ${settings.deployment}`);
} catch (err) {
  const text = err instanceof SettingsError ? err.message : err?.stack || String(err);
  console.error(`web build failed: ${text}`);
  process.exit(1);
}
