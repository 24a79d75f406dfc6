// Differential test of the C++ URL parser against Node's URL (the WHATWG URL Standard).
// Usage: node url_differential.mjs <url_probe> <corpus>
// The corpus holds one JSON string literal per line; blank lines and lines starting with '#' are
// skipped. Every input goes to url_probe --json and to `new URL(input)`; any difference in href,
// hostname, protocol or failure fails the test and is printed.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [probe, corpusPath] = process.argv.slice(2);
if (!probe || !corpusPath) {
  console.error('usage: node url_differential.mjs <url_probe> <corpus>');
  process.exit(2);
}

const inputs = [];
readFileSync(corpusPath, 'utf8').split('\n').forEach((line, index) => {
  if (line.trim() === '' || line.startsWith('#')) return;
  const value = JSON.parse(line);
  if (typeof value !== 'string') throw new Error(`line ${index + 1}: not a JSON string`);
  inputs.push(value);
});
if (inputs.length === 0) {
  console.error('the corpus is empty');
  process.exit(1);
}

function nodeView(input) {
  try {
    const url = new URL(input);
    return { input, href: url.href, hostname: url.hostname, protocol: url.protocol };
  } catch {
    return { input, failure: true };
  }
}

const run = spawnSync(probe, ['--json'], {
  input: inputs.map((s) => JSON.stringify(s)).join('\n') + '\n',
  encoding: 'utf8',
  maxBuffer: 64 * 1024 * 1024,
});
if (run.status !== 0) {
  console.error(`url_probe exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const lines = run.stdout.split('\n').filter((l) => l !== '');
if (lines.length !== inputs.length) {
  console.error(`url_probe answered ${lines.length} lines for ${inputs.length} inputs`);
  process.exit(1);
}

let differences = 0;
inputs.forEach((input, i) => {
  const ours = JSON.parse(lines[i]);
  const theirs = nodeView(input);
  const keys = ['input', 'failure', 'href', 'hostname', 'protocol'];
  const same = keys.every((k) => ours[k] === theirs[k]);
  if (!same) {
    differences += 1;
    console.log(`DIFFERENT ${JSON.stringify(input)}`);
    console.log(`  url_probe: ${JSON.stringify(ours)}`);
    console.log(`  node URL:  ${JSON.stringify(theirs)}`);
  }
});
console.log(`${inputs.length} inputs, ${differences} differences`);
process.exit(differences === 0 ? 0 : 1);
