// The secret scan that follows the road: it must find each secret of a run in every form a
// program could write it in, say where without repeating it, pass over clean files and links, and
// refuse to pass when it was not told the run's secrets.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import zlib from "node:zlib";

const run = promisify(execFile);
const kScanner = path.join(path.dirname(fileURLToPath(import.meta.url)), "secret-scan.mjs");

// A run's secrets as the stack writes them: a JWT-shaped access token and others, a code verifier,
// a SAS signature with the characters that URL-encoding changes, and the account key.
const accessToken = `eyJhbGciOiJSUzI1NiJ9.${randomBytes(60).toString("base64url")}.${randomBytes(64).toString("base64url")}`;
const secrets = {
  access_token: accessToken,
  refresh_token: randomBytes(32).toString("base64url"),
  id_token: `eyJhbGciOiJSUzI1NiJ9.${randomBytes(50).toString("base64url")}.sig`,
  code_verifier: randomBytes(32).toString("base64url"),
};
// Made until it holds "+", "/" and "=", so the URL-encoded form differs from the text.
let signature;
do signature = randomBytes(32).toString("base64");
while (!/[+/]/.test(signature));
const storageKeyBytes = randomBytes(64);
const storageKey = storageKeyBytes.toString("base64");

function makeRun(root) {
  const issued = path.join(root, "issued");
  fs.mkdirSync(issued);
  fs.writeFileSync(
    path.join(issued, "identity-secrets.jsonl"),
    Object.entries(secrets).map(([kind, value]) => `${JSON.stringify({ kind, value })}\n`).join(""),
  );
  fs.writeFileSync(path.join(issued, "sas-signatures.txt"), `${signature}\n`);
  const written = path.join(root, "written");
  fs.mkdirSync(path.join(written, "logs"), { recursive: true });
  fs.writeFileSync(path.join(written, "stack-key"), storageKey);
  fs.writeFileSync(path.join(written, "logs", "clean.log"), "GET /container?restype=container&sig=REDACTED 200\n");
  return { issued, written, key: path.join(written, "stack-key") };
}

// A one-page PDF showing `text` in a Flate-compressed content stream, as report writers make them.
function onePagePdf(text) {
  const content = zlib.deflateSync(Buffer.from(`BT /F1 10 Tf 20 100 Td (${text}) Tj ET`));
  const objects = [
    Buffer.from("<< /Type /Catalog /Pages 2 0 R >>"),
    Buffer.from("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    Buffer.from("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"),
    Buffer.concat([Buffer.from(`<< /Length ${content.length} /Filter /FlateDecode >>\nstream\n`), content, Buffer.from("\nendstream")]),
    Buffer.from("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
  ];
  const parts = [Buffer.from("%PDF-1.4\n")];
  const offsets = [];
  let length = parts[0].length;
  objects.forEach((body, i) => {
    const part = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from("\nendobj\n")]);
    offsets.push(length);
    length += part.length;
    parts.push(part);
  });
  const xref = ["xref", `0 ${objects.length + 1}`, "0000000000 65535 f ", ...offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n `)];
  parts.push(Buffer.from(`${xref.join("\n")}\ntrailer << /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`));
  return Buffer.concat(parts);
}

async function scan({ issued, written, key }, extra = []) {
  try {
    const { stdout } = await run(process.execPath, [kScanner, "--issued", issued, "--storage-key", key, ...extra, written]);
    return { code: 0, stdout };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

describe("the secret scan", () => {
  let root;
  let paths;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-secret-scan-"));
    paths = makeRun(root);
  });
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  it("finds nothing in clean files, and passes over the key's own file and links out of the run", async () => {
    fs.symlinkSync(paths.issued, path.join(paths.written, "link-to-issued"));
    const result = await scan(paths);
    assert.equal(result.code, 0, result.stdout + result.stderr);
    assert.match(result.stdout, /nothing found/);
    fs.rmSync(path.join(paths.written, "link-to-issued"));
  });

  // Each planted form is found, named, and the secret is not repeated in the scan's output.
  const embedInBase64 = (text, prefix) => Buffer.from(`${prefix}${text}"}`).toString("base64");
  const cases = [
    ["access token as written", "access_token", () => `Authorization: Bearer ${accessToken}\n`],
    ["refresh token in a form body", "refresh_token", () => `grant_type=refresh_token&refresh_token=${encodeURIComponent(secrets.refresh_token)}`],
    ["ID token inside base64 at alignment 1", "id_token", () => embedInBase64(secrets.id_token, '{"t":"')],
    ["code verifier inside base64 at alignment 2", "code_verifier", () => embedInBase64(secrets.code_verifier, '{"ab":"')],
    ["SAS signature URL-encoded in an address", "SAS signature", () => `https://127.0.0.1:10000/a/c?sv=1&sig=${encodeURIComponent(signature)}`],
    ["SAS signature inside base64url", "SAS signature", () => Buffer.from(`x${signature}`).toString("base64url")],
    ["access token in UTF-16 web storage", "access_token", () => Buffer.from(`{"token":"${accessToken}"}`, "utf16le")],
    ["storage key as written", "storage key", () => `AccountKey=${storageKey};`],
    ["storage key as its raw bytes", "storage key", () => Buffer.concat([Buffer.from("key:"), storageKeyBytes])],
  ];
  for (const [name, kind, content] of cases) {
    it(`fails on the ${name}`, async () => {
      const planted = path.join(paths.written, "logs", "planted.log");
      fs.writeFileSync(planted, content());
      try {
        const result = await scan(paths);
        assert.equal(result.code, 1, result.stdout);
        assert.ok(result.stdout.includes(`FOUND ${kind} (`) && result.stdout.includes(planted), result.stdout);
        for (const value of [...Object.values(secrets), signature, storageKey]) assert.ok(!result.stdout.includes(value));
      } finally {
        fs.rmSync(planted);
      }
    });
  }

  it("leaves out only the storage emulator's copy-source addresses, and searches the rest of its records", async () => {
    const records = path.join(paths.written, "__azurite_db_blob__.json");
    const copied = `{"properties":{"copySource":"http://127.0.0.1:10000/a/c/b?sv=1&sig=${encodeURIComponent(signature)}"}}`;
    fs.writeFileSync(records, copied);
    try {
      const passed = await scan(paths);
      assert.equal(passed.code, 0, passed.stdout);
      assert.match(passed.stdout, /left out 1 source address/);
      fs.writeFileSync(records, `${copied}{"metadata":{"token":"${accessToken}"}}`);
      const found = await scan(paths);
      assert.equal(found.code, 1, found.stdout);
      assert.match(found.stdout, /FOUND access_token \(as written\)/);
    } finally {
      fs.rmSync(records);
    }
  });

  it("reads the text of a PDF, whose streams are compressed", async () => {
    const pdf = path.join(paths.written, "report.pdf");
    fs.writeFileSync(pdf, onePagePdf(`token ${secrets.refresh_token}`));
    try {
      assert.equal(fs.readFileSync(pdf).includes(secrets.refresh_token), false, "the token is not plain in the file");
      const result = await scan(paths);
      assert.equal(result.code, 1, result.stdout);
      assert.match(result.stdout, /FOUND refresh_token .* \(its text\)/);
    } finally {
      fs.rmSync(pdf);
    }
  });

  it("finds in one pass what a search per needle finds, at the very start and end of a file too", async () => {
    const { NeedleSet, formsOf } = await import(kScanner);
    const values = Array.from({ length: 300 }, () => randomBytes(32).toString("base64"));
    const set = new NeedleSet(values.map((value, i) => ({ kind: String(i), forms: formsOf(value) })));
    const noise = randomBytes(200_000);
    const planted = [values[0], encodeURIComponent(values[1]), Buffer.from(`ab${values[2]}`).toString("base64"), values[299]];
    const bytes = Buffer.concat([Buffer.from(planted[0]), noise.subarray(0, 1000), Buffer.from(planted[1]), noise, Buffer.from(planted[2]), Buffer.from(planted[3])]);
    const expected = values.map((value, i) => (formsOf(value).some(({ needle }) => bytes.includes(needle)) ? String(i) : null)).filter(Boolean);
    assert.deepEqual(expected, ["0", "1", "2", "299"]);
    assert.deepEqual([...new Set(set.findIn(bytes).map((f) => f.kind))].sort(), [...expected].sort());
    assert.deepEqual(set.findIn(Buffer.from(values[5].slice(0, 11))), []);
  });

  it("refuses to pass when the run's secrets are missing or incomplete", async () => {
    const empty = path.join(root, "empty-issued");
    fs.mkdirSync(empty);
    const none = await scan({ ...paths, issued: empty });
    assert.equal(none.code, 2);
    fs.writeFileSync(path.join(empty, "sas-signatures.txt"), `${signature}\n`);
    const partial = await scan({ ...paths, issued: empty });
    assert.equal(partial.code, 2);
    assert.match(partial.stderr, /access_token, refresh_token, id_token, code_verifier/);
    const noKey = await scan({ ...paths, key: path.join(root, "no-such-key") });
    assert.equal(noKey.code, 2);
  });
});
