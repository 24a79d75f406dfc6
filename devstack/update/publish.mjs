#!/usr/bin/env node
// Publishes one update for the local update server: copies the package into the server's folder,
// signs it with minisign (the trusted comment carries "version:<v>", which the updater requires
// to equal the manifest's version) and writes the manifest latest.json.
//
//   node publish.mjs --key SECRET_KEY --package FILE --version V --out DIR --base-url URL [--notes TEXT]
//
// The secret key is a development key made on this machine (never a release key, never
// committed). --base-url is the address under which DIR is served, e.g.
// http://127.0.0.1:47140/updates.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";

const { values } = parseArgs({
  options: {
    key: { type: "string" },
    package: { type: "string" },
    version: { type: "string" },
    out: { type: "string" },
    "base-url": { type: "string" },
    notes: { type: "string", default: "" },
  },
});
for (const name of ["key", "package", "version", "out", "base-url"]) {
  if (!values[name]) {
    console.error(`publish: --${name} is required`);
    process.exit(2);
  }
}
if (!/^v?\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?$/.test(values.version)) {
  console.error(`publish: not a version: ${values.version}`);
  process.exit(2);
}

fs.mkdirSync(values.out, { recursive: true });
const name = `corvanel-${values.version}`;
const target = path.join(values.out, name);
fs.copyFileSync(values.package, target);
execFileSync("minisign", ["-S", "-s", values.key, "-m", target, "-t", `version:${values.version}`], {
  stdio: ["ignore", "ignore", "inherit"],
});
const signature = fs.readFileSync(`${target}.minisig`);
const manifest = {
  version: values.version,
  notes: values.notes,
  pub_date: new Date().toISOString(),
  platforms: {
    "linux-x86_64": {
      url: `${values["base-url"].replace(/\/$/, "")}/${name}`,
      signature: signature.toString("base64"),
    },
  },
};
const temp = path.join(values.out, ".latest.json.tmp");
fs.writeFileSync(temp, JSON.stringify(manifest, null, 2) + "\n");
fs.renameSync(temp, path.join(values.out, "latest.json"));
console.log(`published ${values.version} in ${values.out}`);
