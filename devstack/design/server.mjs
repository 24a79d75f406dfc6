#!/usr/bin/env node
// A local design tool for the stack and the tests: the same REST shape as the real one (OAuth
// authorisation and token, the user, file and node trees, image renders) over the fixture designs
// in fixtures/. The authorisation page approves at once, as a user who clicks "Allow" would.
//
// Settings (environment):
//   DESIGN_HOST, DESIGN_PORT        where to listen (127.0.0.1, 47150; port 0 picks a free one)
//   DESIGN_CLIENT_ID                the one OAuth client it knows
//   DESIGN_CLIENT_SECRET            that client's secret
//   DESIGN_REDIRECT_URIS            comma-separated redirect URIs registered for the client
//   DESIGN_ACCOUNT_EMAIL            the signed-in design account (designer@design.localhost)
//   DESIGN_ACCESS_LIFETIME_S        lifetime of access tokens (3600)
//   DESIGN_UNSHARED_FILES           comma-separated file keys the account may not open (403)
//   DESIGN_STATE_FILE               keeps the tokens it handed out across restarts (as SHA-256
//                                   hashes, never the tokens), so a connected account stays
//                                   connected; unset: in memory only
//   DESIGN_TEST_CONTROL=1           adds POST /_test/revoke-all (forget every token) and
//                                   GET /_test/stats (grants handed out), for tests only
// Prints "design tool listening on http://HOST:PORT" once it listens.
import { createServer } from 'node:http';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, 'fixtures');

const settings = {
  host: process.env.DESIGN_HOST || '127.0.0.1',
  port: Number(process.env.DESIGN_PORT ?? 47150),
  clientId: process.env.DESIGN_CLIENT_ID || '',
  clientSecret: process.env.DESIGN_CLIENT_SECRET || '',
  redirectUris: (process.env.DESIGN_REDIRECT_URIS || '').split(',').filter(Boolean),
  accountEmail: process.env.DESIGN_ACCOUNT_EMAIL || 'designer@design.localhost',
  accessLifetime: Number(process.env.DESIGN_ACCESS_LIFETIME_S || 3600),
  testControl: process.env.DESIGN_TEST_CONTROL === '1',
  unshared: (process.env.DESIGN_UNSHARED_FILES || '').split(',').filter(Boolean),
  stateFile: process.env.DESIGN_STATE_FILE || '',
};
if (!settings.clientId || !settings.clientSecret || !settings.redirectUris.length) {
  console.error('design tool: DESIGN_CLIENT_ID, DESIGN_CLIENT_SECRET and DESIGN_REDIRECT_URIS are required');
  process.exit(2);
}

const designs = new Map();
for (const file of readdirSync(fixtures).filter((f) => f.endsWith('.json'))) {
  designs.set(file.slice(0, -5), JSON.parse(readFileSync(join(fixtures, file), 'utf8')));
}

// Tokens are known by their SHA-256 only, so the state file gives nothing to replay.
const hashOf = (text) => createHash('sha256').update(text).digest('base64url');
const codes = new Map(); // code -> {expires, redirectUri}
const accessTokens = new Map(); // hash of token -> expires
const refreshTokens = new Set(); // hashes of tokens
const CODE_LIFETIME_MS = 60_000;
const grants = { authorization_code: 0, refresh_token: 0 };
const token = () => randomBytes(24).toString('base64url');

function loadState() {
  if (!settings.stateFile || !existsSync(settings.stateFile)) return;
  const saved = JSON.parse(readFileSync(settings.stateFile, 'utf8'));
  const now = Date.now();
  for (const [hash, expires] of Object.entries(saved.access ?? {})) {
    if (typeof expires === 'number' && expires > now) accessTokens.set(hash, expires);
  }
  for (const hash of saved.refresh ?? []) if (typeof hash === 'string') refreshTokens.add(hash);
}

// Written beside the file and renamed over it, so a stop half-way leaves the last whole state.
function saveState() {
  if (!settings.stateFile) return;
  const now = Date.now();
  for (const [hash, expires] of accessTokens) if (expires <= now) accessTokens.delete(hash);
  const text = JSON.stringify({ access: Object.fromEntries(accessTokens), refresh: [...refreshTokens] });
  const partial = `${settings.stateFile}.partial`;
  writeFileSync(partial, text, { mode: 0o600 });
  renameSync(partial, settings.stateFile);
}

try {
  loadState();
} catch (error) {
  console.error(`design tool: cannot read ${settings.stateFile}: ${error.message}`);
  process.exit(1);
}

function sameSecret(a, b) {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8', ...headers });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on('data', (c) => {
      size += c.length;
      if (size > 64 * 1024) { reject(new Error('body too large')); req.destroy(); return; }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function authorized(req) {
  const header = req.headers.authorization || '';
  if (!header.startsWith('Bearer ')) return false;
  const expires = accessTokens.get(hashOf(header.slice(7)));
  return expires !== undefined && expires > Date.now();
}

function findNode(node, id) {
  if (node.id === id) return node;
  for (const child of node.children ?? []) {
    const found = findNode(child, id);
    if (found) return found;
  }
  return null;
}

function authorize(url, res) {
  const q = url.searchParams;
  if (q.get('client_id') !== settings.clientId) return send(res, 400, 'Unknown client');
  const redirectUri = q.get('redirect_uri') || '';
  // Only a registered redirect URI: otherwise a crafted link would hand the code to a stranger.
  if (!settings.redirectUris.includes(redirectUri)) return send(res, 400, 'Redirect URI is not registered');
  if (q.get('response_type') !== 'code') return send(res, 400, 'Unsupported response type');
  const state = q.get('state');
  if (!state) return send(res, 400, 'State is required');
  const code = token();
  codes.set(code, { expires: Date.now() + CODE_LIFETIME_MS, redirectUri });
  const target = new URL(redirectUri);
  target.searchParams.set('code', code);
  target.searchParams.set('state', state);
  res.writeHead(302, { Location: target.href, 'Cache-Control': 'no-store' });
  res.end();
}

async function tokenEndpoint(req, res) {
  const form = new URLSearchParams(await readBody(req));
  if (form.get('client_id') !== settings.clientId || !sameSecret(form.get('client_secret') || '', settings.clientSecret)) {
    return send(res, 401, { error: 'invalid_client' });
  }
  const grant = form.get('grant_type');
  if (grant === 'authorization_code') {
    const entry = codes.get(form.get('code') || '');
    codes.delete(form.get('code') || '');
    if (!entry || entry.expires < Date.now() || entry.redirectUri !== form.get('redirect_uri')) {
      return send(res, 400, { error: 'invalid_grant' });
    }
  } else if (grant === 'refresh_token') {
    if (!refreshTokens.has(hashOf(form.get('refresh_token') || ''))) return send(res, 400, { error: 'invalid_grant' });
  } else {
    return send(res, 400, { error: 'unsupported_grant_type' });
  }
  grants[grant] += 1;
  const access = token();
  accessTokens.set(hashOf(access), Date.now() + settings.accessLifetime * 1000);
  const reply = { access_token: access, token_type: 'bearer', expires_in: settings.accessLifetime, user_id: 'design-user-1' };
  if (grant === 'authorization_code') {
    reply.refresh_token = token();
    refreshTokens.add(hashOf(reply.refresh_token));
  }
  saveState();
  send(res, 200, reply);
}

function api(url, req, res) {
  if (!authorized(req)) return send(res, 403, { status: 403, err: 'Invalid token' });
  if (url.pathname === '/v1/me') return send(res, 200, { id: 'design-user-1', email: settings.accountEmail, handle: 'Designer' });
  let m = url.pathname.match(/^\/v1\/(?:files|images)\/([A-Za-z0-9]+)/);
  if (m && settings.unshared.includes(m[1])) return send(res, 403, { status: 403, err: 'Forbidden' });
  m = url.pathname.match(/^\/v1\/files\/([A-Za-z0-9]+)(\/nodes)?$/);
  if (m) {
    const design = designs.get(m[1]);
    if (!design) return send(res, 404, { status: 404, err: 'Not found' });
    if (!m[2]) return send(res, 200, design);
    const nodes = {};
    for (const id of (url.searchParams.get('ids') || '').split(',').filter(Boolean)) {
      const node = findNode(design.document, id);
      nodes[id] = node ? { document: node } : null;
    }
    return send(res, 200, { name: design.name, lastModified: design.lastModified, nodes });
  }
  m = url.pathname.match(/^\/v1\/images\/([A-Za-z0-9]+)$/);
  if (m) {
    const design = designs.get(m[1]);
    if (!design) return send(res, 404, { status: 404, err: 'Not found' });
    const scale = Number(url.searchParams.get('scale') || '1');
    if (scale !== 1) return send(res, 400, { status: 400, err: 'Only scale 1 is rendered here' });
    if ((url.searchParams.get('format') || 'png') !== 'png') return send(res, 400, { status: 400, err: 'Only png is rendered here' });
    const images = {};
    for (const id of (url.searchParams.get('ids') || '').split(',').filter(Boolean)) {
      const file = join(fixtures, m[1], `${id.replace(':', '-')}.png`);
      images[id] = /^\d+:\d+$/.test(id) && existsSync(file)
        ? `http://${req.headers.host}/renders/${m[1]}/${id.replace(':', '-')}.png`
        : null;
    }
    return send(res, 200, { err: null, images });
  }
  send(res, 404, { status: 404, err: 'Not found' });
}

function render(url, res) {
  const m = url.pathname.match(/^\/renders\/([A-Za-z0-9]+)\/(\d+-\d+)\.png$/);
  const file = m && join(fixtures, m[1], `${m[2]}.png`);
  if (!file || !existsSync(file)) return send(res, 404, 'Not found');
  res.writeHead(200, { 'Content-Type': 'image/png' });
  res.end(readFileSync(file));
}

const server = createServer(async (req, res) => {
  try {
    const url = new URL(req.url, 'http://placeholder');
    if (req.method === 'GET' && url.pathname === '/oauth') return authorize(url, res);
    if (req.method === 'POST' && url.pathname === '/v1/oauth/token') return await tokenEndpoint(req, res);
    if (req.method === 'GET' && url.pathname.startsWith('/renders/')) return render(url, res);
    if (req.method === 'GET' && url.pathname.startsWith('/v1/')) return api(url, req, res);
    if (settings.testControl && req.method === 'POST' && url.pathname === '/_test/revoke-all') {
      accessTokens.clear();
      refreshTokens.clear();
      saveState();
      return send(res, 200, { revoked: true });
    }
    if (settings.testControl && req.method === 'GET' && url.pathname === '/_test/stats') return send(res, 200, { grants });
    send(res, 404, { status: 404, err: 'Not found' });
  } catch (error) {
    send(res, 500, { status: 500, err: 'Internal error' });
    console.error('design tool:', error.message);
  }
});

server.listen(settings.port, settings.host, () => {
  const { port } = server.address();
  console.log(`design tool listening on http://${settings.host}:${port}`);
});
// Stops at once: idle keep-alive connections (the backend keeps some) would otherwise hold the
// close for seconds. Every token change is already on disk.
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
