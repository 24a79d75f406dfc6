#!/usr/bin/env node
// Looks through every file under the given folders for the secrets of a test run: the tokens and
// code verifiers the identity tenant issued and was sent, the storage signatures the backend made
// (both written by the stack to the --issued folder, devstack/start) and the storage account key.
// Each is looked for as written, URL-encoded, and base64-encoded (standard and URL alphabets, at
// any alignment inside a longer base64 text) and as UTF-16; the storage key also as its raw bytes, and PDFs
// also as their extracted text (their streams are compressed).
//
//   node secret-scan.mjs --issued <folder> --storage-key <file> [--skip <path>]... <folder>...
//
// Prints each finding as the file, the kind of secret and the form, never the secret itself (the
// output is kept as CI's log), and exits 1 when anything was found, 2 when the run's secrets
// cannot be read (a scan that knows nothing would find nothing).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// Shorter texts than this could match by chance; every real secret here is far longer.
const kShortestCore = 16;

function parseArguments(argv) {
  const options = { issued: null, storageKey: null, skip: [], roots: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--issued") options.issued = argv[++i];
    else if (arg === "--storage-key") options.storageKey = argv[++i];
    else if (arg === "--skip") options.skip.push(path.resolve(argv[++i]));
    else options.roots.push(path.resolve(arg));
  }
  if (!options.issued || !options.storageKey || options.roots.length === 0) {
    console.error("usage: secret-scan.mjs --issued <folder> --storage-key <file> [--skip <path>]... <folder>...");
    process.exit(2);
  }
  return options;
}

// [{kind, value}] from what the tenant and the backend wrote.
export function readIssuedSecrets(folder) {
  const secrets = [];
  const identity = path.join(folder, "identity-secrets.jsonl");
  if (fs.existsSync(identity)) {
    for (const line of fs.readFileSync(identity, "utf8").split("\n")) {
      if (line.trim()) secrets.push(JSON.parse(line));
    }
  }
  const signatures = path.join(folder, "sas-signatures.txt");
  if (fs.existsSync(signatures)) {
    for (const line of fs.readFileSync(signatures, "utf8").split("\n")) {
      if (line.trim()) secrets.push({ kind: "SAS signature", value: line.trim() });
    }
  }
  return secrets;
}

// The base64 texts that any base64 encoding of a longer text holding `bytes` contains, whatever
// the offset of `bytes` in it: for each of the three alignments, the characters that depend on
// `bytes` alone.
function base64Cores(bytes) {
  const cores = [];
  for (let shift = 0; shift < 3; shift++) {
    const text = Buffer.concat([Buffer.alloc(shift), bytes]).toString("base64");
    const start = shift === 0 ? 0 : 4;
    // The last group may share its characters with what follows.
    const end = Math.floor((shift + bytes.length) / 3) * 4;
    const core = text.slice(start, end);
    if (core.length >= kShortestCore) {
      cores.push(core);
      cores.push(core.replaceAll("+", "-").replaceAll("/", "_"));
    }
  }
  return cores;
}

// [{form, needle: Buffer}] for one secret.
export function formsOf(value, { rawBytes = null } = {}) {
  const forms = new Map();
  const add = (form, text) => {
    if (text.length >= kShortestCore && ![...forms.values()].some((f) => f.text === text)) forms.set(form, { text });
  };
  add("as written", value);
  add("URL-encoded", encodeURIComponent(value));
  add("URL-encoded (lower-case hex)", encodeURIComponent(value).replace(/%[0-9A-F]{2}/g, (m) => m.toLowerCase()));
  add("URL-encoded twice", encodeURIComponent(encodeURIComponent(value)));
  base64Cores(Buffer.from(value, "utf8")).forEach((core, i) => add(`base64 (${i % 2 ? "URL alphabet" : "standard"}, alignment ${i >> 1})`, core));
  const needles = [...forms].map(([form, { text }]) => ({ form, needle: Buffer.from(text, "latin1") }));
  // Web storage databases keep their values as UTF-16.
  if (value.length >= kShortestCore) needles.push({ form: "as written, UTF-16", needle: Buffer.from(value, "utf16le") });
  if (rawBytes?.length >= kShortestCore) needles.push({ form: "raw bytes", needle: rawBytes });
  return needles;
}

function* filesUnder(root, skip) {
  if (skip.some((s) => root === s || root.startsWith(`${s}${path.sep}`))) return;
  let stat;
  try {
    stat = fs.lstatSync(root);
  } catch {
    return;  // gone meanwhile
  }
  // Links are not followed: they lead to the build and the checkout, which the run did not write.
  if (stat.isSymbolicLink()) return;
  if (stat.isFile()) {
    yield root;
    return;
  }
  if (!stat.isDirectory()) return;
  for (const name of fs.readdirSync(root).sort()) yield* filesUnder(path.join(root, name), skip);
}

// The storage emulator's record of each blob keeps the source address of the last Copy Blob that
// made it, as the protocol's x-ms-copy-source header gave it: with the source's SAS token, which
// that header must carry (a real storage account keeps and returns it too, until the blob is next
// written). Those values are left out, and counted, so that the rest of the record is searched.
const kStorageRecords = "__azurite_db_blob__.json";
const kCopySource = /"copySource":"[^"]*"/g;
export const leftOut = { copySources: 0 };

// The bytes to search in one file: the file, and for a PDF also its text.
function contentsOf(file) {
  let bytes = fs.readFileSync(file);
  if (path.basename(file) === kStorageRecords) {
    const text = bytes.toString("latin1").replace(kCopySource, () => {
      leftOut.copySources += 1;
      return '"copySource":""';
    });
    bytes = Buffer.from(text, "latin1");
  }
  const contents = [{ label: "", bytes }];
  if (file.endsWith(".pdf")) {
    try {
      contents.push({ label: " (its text)", bytes: execFileSync("pdftotext", [file, "-"], { maxBuffer: 64 << 20 }) });
    } catch {
      contents.push({ label: " (its text could not be read)", bytes: Buffer.alloc(0) });
    }
  }
  return contents;
}

// A run makes hundreds of signatures (the backend signs each of its own storage requests), each
// looked for in several forms, through tens of megabytes of images and databases: rather than
// one pass per needle, one pass per file with a rolling hash of each position's next kPrefix
// bytes, compared in full only where the hash is one of a needle's first kPrefix bytes.
const kPrefix = 12;
const kBase = 16777619;
const kFilterBits = 22;

function prefixHash(bytes, at) {
  let hash = 0;
  for (let i = 0; i < kPrefix; i++) hash = (Math.imul(hash, kBase) + bytes[at + i]) >>> 0;
  return hash;
}

export class NeedleSet {
  constructor(secrets) {
    this.byHash = new Map();
    this.filter = new Uint8Array(1 << (kFilterBits - 3));
    for (const secret of secrets) {
      for (const { form, needle } of secret.forms) {
        const hash = prefixHash(needle, 0);
        if (!this.byHash.has(hash)) this.byHash.set(hash, []);
        this.byHash.get(hash).push({ kind: secret.kind, form, needle });
        const slot = hash >>> (32 - kFilterBits);
        this.filter[slot >>> 3] |= 1 << (slot & 7);
      }
    }
    // kBase^(kPrefix-1), to take the leaving byte out of the rolling hash.
    this.lead = 1;
    for (let i = 1; i < kPrefix; i++) this.lead = Math.imul(this.lead, kBase) >>> 0;
  }

  // [{kind, form}] of every needle found in `bytes`, each once.
  findIn(bytes) {
    const found = new Map();
    if (bytes.length < kPrefix) return [];
    let hash = prefixHash(bytes, 0);
    for (let at = 0; ; at++) {
      const slot = hash >>> (32 - kFilterBits);
      if (this.filter[slot >>> 3] & (1 << (slot & 7))) {
        for (const entry of this.byHash.get(hash) ?? []) {
          const end = at + entry.needle.length;
          if (end <= bytes.length && entry.needle.equals(bytes.subarray(at, end))) found.set(entry, { kind: entry.kind, form: entry.form });
        }
      }
      if (at + kPrefix >= bytes.length) break;
      hash = (Math.imul((hash - Math.imul(bytes[at], this.lead)) >>> 0, kBase) + bytes[at + kPrefix]) >>> 0;
    }
    return [...found.values()];
  }
}

export function scan({ secrets, roots, skip }) {
  const needles = new NeedleSet(secrets);
  const findings = [];
  let files = 0;
  let bytesRead = 0;
  for (const root of roots) {
    for (const file of filesUnder(root, skip)) {
      files += 1;
      for (const { label, bytes } of contentsOf(file)) {
        bytesRead += bytes.length;
        for (const { kind, form } of needles.findIn(bytes)) findings.push({ file: `${file}${label}`, kind, form });
      }
    }
  }
  return { files, bytesRead, findings };
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const issued = readIssuedSecrets(options.issued);
  let storageKey;
  try {
    storageKey = fs.readFileSync(options.storageKey, "utf8").trim();
  } catch (error) {
    console.error(`secret scan: cannot read the storage key: ${error.message}`);
    process.exit(2);
  }
  const kinds = new Set(issued.map((s) => s.kind));
  // Each kind the road makes must be known, or the scan would pass without looking for it.
  const missing = ["access_token", "refresh_token", "id_token", "code_verifier", "SAS signature"].filter((k) => !kinds.has(k));
  if (missing.length || !storageKey) {
    console.error(`secret scan: the run's secrets are incomplete (none of: ${[...missing, ...(storageKey ? [] : ["storage key"])].join(", ")})`);
    process.exit(2);
  }
  const secrets = issued.map(({ kind, value }) => ({ kind, forms: formsOf(value) }));
  secrets.push({ kind: "storage key", forms: formsOf(storageKey, { rawBytes: Buffer.from(storageKey, "base64") }) });
  // The key's own file is where the stack keeps it.
  const skip = [...options.skip, path.resolve(options.storageKey)];
  const { files, bytesRead, findings } = scan({ secrets, roots: options.roots, skip });
  const counts = [...kinds].map((k) => `${issued.filter((s) => s.kind === k).length} ${k}`).join(", ");
  const megabytes = (bytesRead / 1e6).toFixed(1);
  console.log(`secret scan: ${files} files (${megabytes} MB) searched for ${counts} and the storage key`);
  if (leftOut.copySources) {
    console.log(`secret scan: left out ${leftOut.copySources} source address(es) of server-side copies that the storage emulator keeps with their SAS token (the Copy Blob protocol)`);
  }
  for (const f of findings) console.log(`secret scan: FOUND ${f.kind} (${f.form}) in ${f.file}`);
  if (findings.length) {
    console.log(`secret scan: ${findings.length} finding(s)`);
    process.exit(1);
  }
  console.log("secret scan: nothing found");
}

if (process.argv[1] && path.resolve(process.argv[1]) === new URL(import.meta.url).pathname) main();
