// The contract checks itself: every example passes its schema, the example result folder passes
// the invariants, and each kind of fault planted in a copy of it is reported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { checkResults, exampleDir, examplesOf, pngSize, resultFiles, schemaNames, validate } from './index.mjs';

const schemaExamples = readdirSync(exampleDir).filter((d) => d !== 'results' && statSync(join(exampleDir, d)).isDirectory());

test('every schema has examples and every example folder names a schema', () => {
  assert.deepEqual([...schemaExamples].sort(), schemaNames.filter((n) => !Object.values(resultFiles).includes(n)).sort());
});

for (const schema of schemaExamples) {
  for (const [file, value] of Object.entries(examplesOf(schema))) {
    test(`example ${schema}/${file} is valid`, () => assert.deepEqual(validate(schema, value), []));
  }
}

const okFolder = join(exampleDir, 'results', 'ok');
function loadFolder() {
  const files = {};
  for (const name of Object.keys(resultFiles)) files[name] = JSON.parse(readFileSync(join(okFolder, name), 'utf8'));
  const sizes = {
    expected: pngSize(readFileSync(join(okFolder, 'expected.png'))),
    delivered: pngSize(readFileSync(join(okFolder, 'delivered.png'))),
  };
  return { files, sizes };
}

test('the example result folder keeps every invariant', () => {
  const { files, sizes } = loadFolder();
  assert.deepEqual(checkResults(files, sizes), []);
});

const MS = 'graphs/match_summary.json';
const CF = 'graphs/cluster_formation.json';
const PC = 'graphs/property_comparisons.json';
const SA = 'graphs/sections_association.json';
const faults = [
  ['a required file is missing', (f) => { delete f[MS]; }, /match_summary.json: missing/],
  ['an optional file may be absent', (f) => { delete f[PC]; delete f[SA]; }, null],
  ['items file is an object, not an array', (f) => { f['expected_items.json'] = { items: f['expected_items.json'] }; }, /must be array/],
  ['duplicate expected id', (f) => { f['expected_items.json'][2].id = 'e1'; }, /ids are not unique/],
  ['one id on both sides', (f) => { f['delivered_items.json'][2].id = 'e3'; f[CF].extra_items_final = ['e3']; f[CF].clusters[0].extra_member_ids = ['e3']; }, /used on both sides/],
  ['match names an unknown id', (f) => { f[MS].matches[0].delivered_node_id = 'd9'; }, /unknown delivered id d9/],
  ['expected id both matched and missing', (f) => { f[CF].missing_items_final.push('e1'); }, /expected id e1 is in 2/],
  ['delivered id neither matched nor extra', (f) => { f[CF].extra_items_final = []; f[CF].clusters[0].extra_member_ids = []; }, /delivered id d3 is in 0/],
  ['score above one', (f) => { f[MS].matches[0].combined_score = 1.2; }, /must be <= 1/],
  ['cluster stats do not add up', (f) => { f[CF].clusters[0].stats.total_expected = 4; }, /matched \+ missing != total_expected/],
  ['cluster member not in the final list', (f) => { f[CF].clusters[0].missing_member_ids.push('e2'); }, /missing member e2 is not in missing_items_final/],
  ['box outside its image', (f) => { f['delivered_items.json'][0].x = 470; }, /outside the 480x300 image/],
  ['negative size', (f) => { f['expected_items.json'][0].width = -1; }, /must be >= 0/],
  ['property section stats differ from member statuses', (f) => { f[PC].sections[0].stats.total_missing = 2; }, /stats.total_missing is 2 but 1/],
  ['matched pair not in match_summary', (f) => { f[PC].sections[0].member_comparisons[0].del_item_id = 'd2'; }, /e1\|d2 is not in match_summary/],
  ['missing member with a delivered id', (f) => { f[PC].sections[0].member_comparisons[2].del_item_id = 'd1'; }, /missing member e3 has a del_item_id/],
  ['property value as a number', (f) => { f[PC].sections[0].member_comparisons[1].comparison.property_diffs[0].expected = 16; }, /must be string/],
  ['element properties box differs from its item', (f) => { f[PC].sections[0].member_comparisons[0].comparison.expected_properties.y = 41; }, /expected_properties.y of e1 differs/],
  ['property section for an unknown cluster', (f) => { f[PC].sections[0].cluster_id = 'c9'; }, /no cluster with this id/],
  ['association names an unknown item', (f) => { f[SA].sections[0].delivered_items[0].id = 'd7'; }, /unknown delivered id d7/],
];

for (const [label, plant, expected] of faults) {
  test(`result folder: ${label}`, () => {
    const { files, sizes } = loadFolder();
    plant(files);
    const problems = checkResults(files, sizes);
    if (expected === null) {
      assert.deepEqual(problems, []);
    } else {
      assert.ok(problems.some((p) => expected.test(p)), `expected ${expected} in:\n${problems.join('\n')}`);
    }
  });
}

const replyFaults = [
  ['sas: user_folder empty', 'sas-token-response', (v) => { v.user_folder = ''; }],
  ['sas: a container missing', 'sas-token-response', (v) => { delete v.containers['web-extracts']; }],
  ['sas: list_url without prefix', 'sas-token-response', (v) => { v.containers['figma-extracts'].list_url = v.containers['figma-extracts'].list_url.replace(/prefix=[^&]*&/, ''); }],
  ['sas: expires_at not a date', 'sas-token-response', (v) => { v.expires_at = 'in an hour'; }],
  ['compare: id with a slash', 'compare-items-response', (v) => { v.comparison_id = 'a/b'; }],
  ['compare: id of dots', 'compare-items-response', (v) => { v.comparison_id = '..'; }],
  ['compare: id with #', 'compare-items-response', (v) => { v.comparison_id = 'a#1'; }],
  ['compare: prefix without trailing slash', 'compare-items-response', (v) => { v.blob_prefix = v.blob_prefix.slice(0, -1); }],
  ['compare: status not success', 'compare-items-response', (v) => { v.status = 'ok'; }],
  ['status: oauth_status beside status', 'oauth-status', (v) => { v.oauth_status = 'connected'; }],
  ['status: unknown state', 'oauth-status', (v) => { v.status = 'maybe'; }],
  ['error: detail as a list', 'error-detail', (v) => { v.detail = [{ msg: 'x' }]; }],
  ['428 without auth_url', 'extract-connect-required', (v) => { delete v.detail.auth_url; }],
  ['extract: image as plain path', 'extract-success', (v) => { v.images = ['/x.png']; }],
  ['fix: prompt as an object', 'fix-prompt-response', (v) => { v.prompt_fix = { text: 'x' }; }],
];

for (const [label, schema, plant] of replyFaults) {
  test(`reply refused: ${label}`, () => {
    const [value] = Object.values(examplesOf(schema));
    const copy = structuredClone(value);
    plant(copy);
    assert.notDeepEqual(validate(schema, copy), []);
  });
}
