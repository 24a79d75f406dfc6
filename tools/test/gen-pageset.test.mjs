// Rules of the page set generator, checked against the small fixture export.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readFileSync, rmSync, mkdirSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliDecompressSync } from 'node:zlib';
import { test } from 'node:test';
import { buildPageSet, cspHash, walk, EXPORT_MARKER, NONCE_MARKER } from '../gen-pageset.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, '../../tests/fixtures/pageset');
const generator = join(here, '../gen-pageset.mjs');
const EMPTY = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

test('every file becomes one entry keyed by "/" + its path, in byte order', () => {
  const set = buildPageSet(fixture);
  const keys = set.entries.map((e) => e.key);
  assert.deepEqual(keys, walk(fixture).map((f) => `/${f}`));
  assert.ok(keys.includes('/assets/nested/chunk-1.js'));
  assert.deepEqual([...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))), keys);
});

test('each entry round-trips through Brotli to its bytes and stored length', () => {
  const set = buildPageSet(fixture);
  for (const e of set.entries) {
    const unpacked = brotliDecompressSync(set.blob.subarray(e.offset, e.offset + e.packed));
    assert.equal(unpacked.length, e.unpacked, e.key);
    assert.deepEqual(unpacked, readFileSync(join(fixture, e.key.slice(1))), e.key);
  }
});

test('the global list holds one hash per .js file, nested folders included', () => {
  const set = buildPageSet(fixture);
  const js = set.entries.filter((e) => e.key.endsWith('.js'));
  assert.equal(set.globalHashes.length, js.length);
  assert.deepEqual(set.globalHashes, js.map((e) => cspHash(readFileSync(join(fixture, e.key.slice(1))))));
  for (const h of set.globalHashes) assert.equal(h.length, 53);
});

test('page lists follow the HTML parser: order, src, duplicates, comments, JSON, CR LF', () => {
  const { pages } = buildPageSet(fixture);
  const theme = 'try{var t=localStorage.getItem("theme")||"system";if(t==="dark")document.documentElement.classList.add("dark")}catch(e){}';
  assert.deepEqual(pages['/index.html'].hashes, [
    cspHash(theme), EMPTY, cspHash('{"route":"/"}'), cspHash('window.payloadReady = true;'),
  ]);
  assert.deepEqual(pages['/profile/index.html'].hashes, [
    cspHash(theme), EMPTY, EMPTY, cspHash('window.payloadReady = true;'), cspHash('window.payloadReady = true;'),
  ]);
  // The file has CR LF line ends; the parser (and so the web view) hashes LF.
  assert.ok(readFileSync(join(fixture, 'help/index.html')).includes('\r\n'));
  assert.deepEqual(pages['/help/index.html'].hashes, [cspHash('\nwindow.helpLoaded = true;\n')]);
});

test('the three not-found documents give equal lists and one style nonce each', () => {
  const { pages } = buildPageSet(fixture);
  const lists = ['/404.html', '/404/index.html', '/_not-found/index.html'].map((k) => pages[k]);
  assert.deepEqual(lists[1], lists[0]);
  assert.deepEqual(lists[2], lists[0]);
  assert.equal(lists[0].nonces.length, 1);
  assert.equal(lists[0].nonces[0].directive, 'style-src');
  const bytes = readFileSync(join(fixture, '404.html'));
  const { offset, length } = lists[0].nonces[0];
  assert.equal(bytes.subarray(offset, offset + length).toString(), NONCE_MARKER);
  assert.deepEqual(pages['/index.html'].nonces, []);
});

test('nonce offsets are byte offsets even after multi-byte text', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pageset-'));
  try {
    const page = `<p>ünïcödé €</p><script nonce="${NONCE_MARKER}">1</script><style nonce="${NONCE_MARKER}"></style>`;
    writeFileSync(join(dir, 'index.html'), page);
    const { pages } = buildPageSet(dir);
    const bytes = Buffer.from(page);
    assert.deepEqual(pages['/index.html'].nonces.map((n) => n.directive), ['script-src', 'style-src']);
    for (const n of pages['/index.html'].nonces) {
      assert.equal(bytes.subarray(n.offset, n.offset + n.length).toString(), NONCE_MARKER);
    }
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test('an export without index.html is refused', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pageset-'));
  try {
    mkdirSync(join(dir, 'a'));
    writeFileSync(join(dir, 'a/index.html'), '<p>');
    assert.throws(() => buildPageSet(dir), /no index.html/);
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test('two runs write identical files', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pageset-'));
  try {
    const run = (n) => {
      execFileSync(process.execPath, [generator, '--input', fixture, '--cpp', join(dir, `${n}.cpp`),
        '--manifest', join(dir, `${n}.json`)]);
      return ['cpp', 'json'].map((ext) => createHash('sha256').update(readFileSync(join(dir, `${n}.${ext}`))).digest('hex'));
    };
    assert.deepEqual(run('a'), run('b'));
  } finally {
    rmSync(dir, { recursive: true });
  }
});

// The native build names the deployment it builds; an export built for another one, or one that
// does not say, is refused before anything is written.
test('the export must have been built for the deployment asked for', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pageset-'));
  try {
    const exported = join(dir, 'export');
    cpSync(fixture, exported, { recursive: true });
    const generate = (deployment) => execFileSync(process.execPath, [generator, '--input', exported,
      '--cpp', join(dir, 'out.cpp'), '--manifest', join(dir, 'out.json'), '--deployment', deployment],
    { stdio: 'pipe' });
    const cases = [
      { marker: null, deployment: 'local', error: /does not say which deployment .*expected 'local'/ },
      { marker: '{"deployment":"local"}', deployment: 'production', error: /built for the deployment 'local', expected 'production'/ },
      { marker: '{"deployment":"production"}', deployment: 'local', error: /built for the deployment 'production', expected 'local'/ },
      { marker: 'not json', deployment: 'local', error: /corvanel-export.json/ },
      { marker: '{"deployment":"local"}', deployment: 'local', error: null },
    ];
    for (const c of cases) {
      rmSync(join(exported, EXPORT_MARKER), { force: true });
      rmSync(join(dir, 'out.cpp'), { force: true });
      if (c.marker !== null) writeFileSync(join(exported, EXPORT_MARKER), c.marker);
      if (c.error) {
        assert.throws(() => generate(c.deployment), (err) => c.error.test(err.stderr.toString()), JSON.stringify(c));
        assert.throws(() => statSync(join(dir, 'out.cpp')), /ENOENT/, 'nothing written');
      } else {
        generate(c.deployment);
        const manifest = JSON.parse(readFileSync(join(dir, 'out.json'), 'utf8'));
        assert.ok(manifest.entries.some((e) => e.key === '/index.html'));
        assert.ok(!manifest.entries.some((e) => e.key === `/${EXPORT_MARKER}`), 'the marker is not embedded');
      }
    }
  } finally {
    rmSync(dir, { recursive: true });
  }
});

// An unchanged page set leaves its files untouched, so nothing downstream is compiled again.
test('a second run with the same export does not touch the output', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pageset-'));
  try {
    const cpp = join(dir, 'out.cpp');
    const run = () => execFileSync(process.execPath, [generator, '--input', fixture, '--cpp', cpp,
      '--manifest', join(dir, 'out.json')]);
    run();
    const past = new Date((Math.floor(Date.now() / 1000) - 3600) * 1000);
    utimesSync(cpp, past, past);
    run();
    assert.equal(Math.round(statSync(cpp).mtimeMs), past.getTime());
    writeFileSync(cpp, 'stale');
    run();
    assert.notEqual(readFileSync(cpp, 'utf8'), 'stale');
  } finally {
    rmSync(dir, { recursive: true });
  }
});
