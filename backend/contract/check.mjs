#!/usr/bin/env node
// Command-line face of the contract for tests written in other languages.
//   node check.mjs schema <schema-name> <file.json>   validates one reply or file
//   node check.mjs results <folder>                   checks a downloaded result folder
// Prints one problem per line and exits 1 when there is any; exits 0 and prints "ok" otherwise.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checkResults, pngSize, requiredResultFiles, resultFiles, validate } from './index.mjs';

function readJson(path) {
  return JSON.parse(readFileSync(path, 'utf8'));
}

function run([mode, ...args]) {
  if (mode === 'schema' && args.length === 2) return validate(args[0], readJson(args[1]));
  if (mode === 'results' && args.length === 1) {
    const folder = args[0];
    const files = {};
    const problems = [];
    for (const name of Object.keys(resultFiles)) {
      if (existsSync(join(folder, name))) files[name] = readJson(join(folder, name));
    }
    const sizes = {};
    for (const side of ['expected', 'delivered']) {
      const path = join(folder, `${side}.png`);
      if (!existsSync(path)) continue;
      sizes[side] = pngSize(readFileSync(path));
      if (!sizes[side]) problems.push(`${side}.png: not a PNG`);
    }
    for (const name of requiredResultFiles) {
      if (name.endsWith('.png') && !existsSync(join(folder, name))) problems.push(`${name}: missing`);
    }
    return [...problems, ...checkResults(files, sizes)];
  }
  return ['usage: check.mjs schema <name> <file> | check.mjs results <folder>'];
}

let problems;
try {
  problems = run(process.argv.slice(2));
} catch (error) {
  problems = [String(error.message ?? error)];
}
if (problems.length) {
  for (const p of problems) console.log(p);
  process.exit(1);
}
console.log('ok');
