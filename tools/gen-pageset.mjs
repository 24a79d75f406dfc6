#!/usr/bin/env node
// Turns the interface's static export into the embedded page set: one Brotli blob with an index,
// the script hashes the content-security policy needs, and the nonce placeholders of each page.
//
// Usage: node gen-pageset.mjs --input <export dir> --cpp <out.cpp> --manifest <out.json>
//                             [--function <C++ function name>] [--deployment <name>]
//
// The web build writes corvanel-export.json ({"deployment": "<name>"}) at the export's root. With
// --deployment, the export must carry that file naming that deployment, so that an export built
// for another deployment is never embedded. The file itself is never embedded.
//
// Nonce placeholders: an element written as <style nonce="__CORVANEL_NONCE__"> (or <script …>)
// gets a fresh nonce in every response; the nonce is added to style-src or script-src after
// the element's name. Only the attribute value changes, so page hashes stay valid.
//
// The output depends only on the export's bytes: files are walked in sorted order and nothing
// time- or machine-dependent is written.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, writeFileSync, renameSync, statSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants as zc } from 'node:zlib';
import { parse } from 'parse5';

export const NONCE_MARKER = '__CORVANEL_NONCE__';
export const EXPORT_MARKER = 'corvanel-export.json';
const NONCE_DIRECTIVES = { script: 'script-src', style: 'style-src', link: 'style-src' };

export function cspHash(text) {
  const digest = createHash('sha256').update(text).digest('base64');
  return `'sha256-${digest}'`;
}

// Every file below `root` but the export marker, as "/"-joined relative paths in byte order (the
// order the native index is searched in).
export function walk(root) {
  const out = [];
  const visit = (rel) => {
    for (const name of readdirSync(join(root, rel))) {
      const child = rel ? `${rel}/${name}` : name;
      const st = statSync(join(root, child));
      if (st.isDirectory()) visit(child);
      else if (st.isFile() && child !== EXPORT_MARKER) out.push(child);
    }
  };
  visit('');
  return out.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

function* elements(node) {
  for (const child of node.childNodes ?? []) {
    if (child.tagName !== undefined) yield child;
    yield* elements(child);
    if (child.content) yield* elements(child.content);  // <template> contents
  }
}

function textOf(node) {
  return (node.childNodes ?? []).filter((c) => c.nodeName === '#text').map((c) => c.value).join('');
}

// The script hashes and nonce placeholders of one HTML page, as an HTML5 parser sees it (so
// CR LF is normalised and a <script> inside a comment is no element).
export function analysePage(bytes, key) {
  const html = bytes.toString('utf8');
  const document = parse(html, { sourceCodeLocationInfo: true });
  const hashes = [];
  const nonces = [];
  for (const el of elements(document)) {
    if (el.tagName === 'script') hashes.push(cspHash(textOf(el)));
    const attr = el.attrs.find((a) => a.name === 'nonce' && a.value === NONCE_MARKER);
    if (!attr) continue;
    const directive = NONCE_DIRECTIVES[el.tagName];
    if (!directive) throw new Error(`${key}: nonce placeholder on <${el.tagName}> is not supported`);
    nonces.push({ directive, ...markerLocation(bytes, html, el.sourceCodeLocation.attrs.nonce, key) });
  }
  return { hashes, nonces };
}

// The byte offset of the placeholder text inside the attribute, checked against the bytes so a
// badly encoded page cannot shift a replacement onto other content.
function markerLocation(bytes, html, loc, key) {
  const attrText = html.slice(loc.startOffset, loc.endOffset);
  const inAttr = attrText.indexOf(NONCE_MARKER);
  const offset = Buffer.byteLength(html.slice(0, loc.startOffset + inAttr), 'utf8');
  const found = bytes.subarray(offset, offset + NONCE_MARKER.length).toString('latin1');
  if (found !== NONCE_MARKER) throw new Error(`${key}: cannot locate the nonce placeholder bytes`);
  return { offset, length: NONCE_MARKER.length };
}

// Fails unless the export at `root` was built for `deployment`.
export function checkDeployment(root, deployment) {
  const file = join(root, EXPORT_MARKER);
  if (!existsSync(file)) {
    throw new Error(`${root}: the export does not say which deployment it was built for (no ${EXPORT_MARKER}); expected '${deployment}'`);
  }
  let built;
  try {
    built = JSON.parse(readFileSync(file, 'utf8')).deployment;
  } catch (err) {
    throw new Error(`${file}: ${err.message}`);
  }
  if (built !== deployment) {
    throw new Error(`${root}: the export was built for the deployment '${built}', expected '${deployment}'`);
  }
}

export function buildPageSet(root) {
  const files = walk(root);
  if (!files.includes('index.html')) throw new Error(`${root}: the export has no index.html`);
  const entries = [];
  const globalHashes = [];
  const pages = {};
  const blobs = [];
  let offset = 0;
  for (const rel of files) {
    const key = `/${rel}`;
    if (/[\u0000-\u001f\u007f]/.test(key)) throw new Error(`${JSON.stringify(key)}: control character in a file name`);
    const bytes = readFileSync(join(root, rel));
    const packed = brotliCompressSync(bytes, {
      params: { [zc.BROTLI_PARAM_QUALITY]: 11, [zc.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    entries.push({ key, offset, packed: packed.length, unpacked: bytes.length,
      sha256: createHash('sha256').update(bytes).digest('hex') });
    blobs.push(packed);
    offset += packed.length;
    if (rel.endsWith('.js')) globalHashes.push(cspHash(bytes));
    if (rel.endsWith('.html')) pages[key] = analysePage(bytes, key);
  }
  return { entries, globalHashes, pages, blob: Buffer.concat(blobs) };
}

// A C++ string literal of the bytes: printable ASCII stays readable, everything else becomes a
// three-digit octal escape (which never swallows a following digit).
function cppBytes(buf) {
  const lines = [];
  for (let i = 0; i < buf.length; i += 64) {
    let line = '';
    for (const b of buf.subarray(i, i + 64)) {
      if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f) line += String.fromCharCode(b);
      else line += `\\${b.toString(8).padStart(3, '0')}`;
    }
    lines.push(`    "${line}"`);
  }
  return lines.length ? lines.join('\n') : '    ""';
}

const cppString = (s) => JSON.stringify(s);  // keys and hashes are ASCII or UTF-8 text

export function emitCpp(set, fn) {
  const pageKeys = Object.keys(set.pages);
  const hashList = [];
  const nonceList = [];
  const pageRows = pageKeys.map((key) => {
    const p = set.pages[key];
    const row = `  {${hashList.length}, ${p.hashes.length}, ${nonceList.length}, ${p.nonces.length}},`;
    hashList.push(...p.hashes);
    nonceList.push(...p.nonces);
    return row;
  });
  const entryRows = set.entries.map((e) => {
    const page = pageKeys.indexOf(e.key);
    return `  {${cppString(e.key)}, ${e.offset}, ${e.packed}, ${e.unpacked}, ${page}},`;
  });
  const list = (items) => items.length ? items.join('\n') : '  {}';
  return `// Generated by tools/gen-pageset.mjs from the interface's static export. Do not edit.
#include "pageset/pageset.h"

namespace {

using corvanel::pageset::RawEntry;
using corvanel::pageset::RawNonce;
using corvanel::pageset::RawPage;

constexpr char kBlob[] =
${cppBytes(set.blob)};

constexpr RawEntry kEntries[] = {
${list(entryRows)}
};

constexpr std::string_view kGlobalHashes[] = {
${list(set.globalHashes.map((h) => `  ${cppString(h)},`))}
};

constexpr std::string_view kPageHashes[] = {
${list(hashList.map((h) => `  ${cppString(h)},`))}
};

constexpr RawNonce kNonces[] = {
${list(nonceList.map((n) => `  {${n.offset}, ${n.length}, ${cppString(n.directive)}},`))}
};

constexpr RawPage kPages[] = {
${list(pageRows)}
};

}  // namespace

namespace corvanel::pageset {

const RawPageSet& ${fn}() {
  static const RawPageSet data{
      std::string_view(kBlob, ${set.blob.length}),
      std::span(kEntries, ${set.entries.length}),
      std::span(kGlobalHashes, ${set.globalHashes.length}),
      std::span(kPageHashes, ${hashList.length}),
      std::span(kNonces, ${nonceList.length}),
      std::span(kPages, ${pageKeys.length}),
  };
  return data;
}

}  // namespace corvanel::pageset
`;
}

export function emitManifest(set) {
  const manifest = { entries: set.entries, globalHashes: set.globalHashes, pages: set.pages };
  return `${JSON.stringify(manifest, null, 2)}\n`;
}

// Writes through a temporary file so an interrupted build never leaves half a source behind, and
// leaves an unchanged file alone so that the build compiles and links nothing again.
function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(`${path}.tmp`, text);
  renameSync(`${path}.tmp`, path);
}

function parseArgs(argv) {
  const args = { function: 'embedded_page_set' };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!['input', 'cpp', 'manifest', 'function', 'deployment'].includes(name) || argv[i + 1] === undefined) {
      throw new Error(`unknown or incomplete argument: ${argv[i]}`);
    }
    args[name] = argv[i + 1];
  }
  if (!args.input || !args.cpp || !args.manifest) throw new Error('--input, --cpp and --manifest are required');
  if (!/^[a-z_][a-z0-9_]*$/.test(args.function)) throw new Error(`bad function name: ${args.function}`);
  return args;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  try {
    const args = parseArgs(process.argv.slice(2));
    if (args.deployment !== undefined) checkDeployment(args.input, args.deployment);
    const set = buildPageSet(args.input);
    writeIfChanged(args.cpp, emitCpp(set, args.function));
    writeIfChanged(args.manifest, emitManifest(set));
  } catch (err) {
    console.error(`gen-pageset: ${err.message}`);
    process.exit(1);
  }
}
