// The results contract's example comparison, the same files the engine's own tests check, stored
// under a user's folder in an in-memory "comparisons-done" behind the native blob commands.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { backendAnswer, tokenReply, type CommandHandler } from "../fakeNativeBridge";
import { blobStore } from "../dashboard/blobStore";
import type { ComparisonFiles } from "../../../src/features/results/types";

export const email = "ada@example.com";
export const exampleDir = join(__dirname, "../../../../backend/contract/examples/results/ok");
export const kOptionalFiles = ["graphs/property_comparisons.json", "graphs/sections_association.json"];

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [relative(exampleDir, path)];
  });
}

/** The example's JSON files by blob name, parsed. */
export function exampleJson(): Record<string, unknown> {
  return Object.fromEntries(
    filesUnder(exampleDir)
      .filter((f) => f.endsWith(".json"))
      .map((f) => [f, JSON.parse(readFileSync(join(exampleDir, f), "utf8"))]),
  );
}

export interface StoreOptions {
  id?: string;
  without?: string[];
  replace?: Record<string, string>;
  fix?: CommandHandler;
  overrides?: Record<string, CommandHandler>;
}

/** The example stored as "<email>/<id>/…"; backend requests other than the token issuer go to `fix`. */
export function exampleStore({ id = "cmp-1", without = [], replace = {}, fix, overrides = {} }: StoreOptions = {}) {
  const contents = new Map<string, string>();
  for (const file of filesUnder(exampleDir)) {
    if (without.includes(file)) continue;
    contents.set(`${email}/${id}/${file}`, replace[file] ?? readFileSync(join(exampleDir, file), "utf8"));
  }
  const seed = Object.fromEntries([...contents].map(([name, text]) => [name, { lastModified: "2026-01-01T00:00:00Z", size: text.length }]));
  const store = blobStore(email, seed, {
    backend_api_request: (args) => {
      if (String(args.url).includes("/generate_sas")) return backendAnswer(200, tokenReply(email));
      if (!fix) throw new Error(`unexpected backend request ${String(args.url)}`);
      return fix(args);
    },
    fetch_azure_blob_content: (args) => {
      const { blob_name } = (args.args ?? {}) as { blob_name: string };
      const text = contents.get(blob_name) ?? (store.blobs.has(blob_name) ? copiedText(blob_name) : undefined);
      if (text === undefined) return Promise.reject(`HTTP 404 Not Found: ${blob_name}`);
      return text;
    },
    "plugin:event|listen": () => 1,
    "plugin:event|unlisten": () => null,
    ...overrides,
  });
  // A copy made by a rename reads back with its source's text.
  const copiedText = (name: string) => contents.get(name.replace(/^[^/]+\/[^/]+\//, `${email}/${id}/`));
  return { ...store, contents, response: { status: "success", api_version: "v1", comparison_id: id, blob_prefix: `${email}/${id}/` } };
}

/** The example parsed as the viewer holds it, with or without the two optional files. */
export function exampleFiles(optional = true): ComparisonFiles {
  const json = exampleJson() as Record<string, any>;
  const formation = json["graphs/cluster_formation.json"];
  return {
    expectedUrl: "e.png",
    deliveredUrl: "d.png",
    matches: json["graphs/match_summary.json"].matches,
    clusters: formation.clusters,
    missingIds: formation.missing_items_final,
    extraIds: formation.extra_items_final,
    expectedItems: json["expected_items.json"],
    deliveredItems: json["delivered_items.json"],
    propertySections: optional ? json["graphs/property_comparisons.json"].sections : null,
    associations: optional ? json["graphs/sections_association.json"].sections : null,
  };
}
