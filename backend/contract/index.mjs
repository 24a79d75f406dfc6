// The backend's results contract, one source for the service's tests and the interface's tests:
// JSON Schemas of every reply and result file (schemas/), example fixtures (examples/), and the
// cross-file invariants of a comparison's result folder that a schema cannot say.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv from 'ajv';

const here = dirname(fileURLToPath(import.meta.url));
export const schemaDir = join(here, 'schemas');
export const exampleDir = join(here, 'examples');

const ajv = new Ajv({ allErrors: true, strict: true, allowUnionTypes: true, strictRequired: false });
export const schemaNames = [];
for (const file of readdirSync(schemaDir).sort()) {
  if (!file.endsWith('.schema.json')) continue;
  ajv.addSchema(JSON.parse(readFileSync(join(schemaDir, file), 'utf8')));
  schemaNames.push(file.slice(0, -'.schema.json'.length));
}

// Checks `value` against schemas/<name>.schema.json. Returns a list of problems, empty when valid.
export function validate(name, value) {
  const check = ajv.getSchema(`${name}.schema.json`);
  if (!check) throw new Error(`no schema named ${name}`);
  if (check(value)) return [];
  return check.errors.map((e) => `${name}: ${e.instancePath || '(root)'} ${e.message}`);
}

// The result files of one comparison, by their blob names under the comparison's prefix.
export const resultFiles = {
  'graphs/match_summary.json': 'match-summary',
  'graphs/cluster_formation.json': 'cluster-formation',
  'expected_items.json': 'items',
  'delivered_items.json': 'items',
  'graphs/property_comparisons.json': 'property-comparisons',
  'graphs/sections_association.json': 'sections-association',
};
export const requiredResultFiles = [
  'expected.png',
  'delivered.png',
  'graphs/match_summary.json',
  'graphs/cluster_formation.json',
  'expected_items.json',
  'delivered_items.json',
];

const ids = (items) => new Set(items.map((i) => i.id));

function boxProblems(where, box, size) {
  const problems = [];
  for (const k of ['x', 'y', 'width', 'height']) {
    if (!Number.isFinite(box[k])) problems.push(`${where}: ${k} is not a finite number`);
  }
  if (box.width < 0 || box.height < 0) problems.push(`${where}: negative size`);
  if (size && (box.x < 0 || box.y < 0 || box.x + box.width > size.width + 0.5 ||
      box.y + box.height > size.height + 0.5)) {
    problems.push(`${where}: box lies outside the ${size.width}x${size.height} image`);
  }
  return problems;
}

// Checks a comparison's result folder given as {name: parsed JSON or PNG size}. `files` holds
// the parsed JSON files by blob name and optionally `imageSizes` {expected:{width,height},
// delivered:{…}} read from the two PNGs. Returns the problems, empty when the folder is sound.
export function checkResults(files, imageSizes = {}) {
  const problems = [];
  for (const [name, schema] of Object.entries(resultFiles)) {
    if (!(name in files)) {
      if (requiredResultFiles.includes(name)) problems.push(`${name}: missing`);
      continue;
    }
    problems.push(...validate(schema, files[name]).map((p) => `${name}: ${p}`));
  }
  if (problems.length) return problems;

  const expectedItems = files['expected_items.json'];
  const deliveredItems = files['delivered_items.json'];
  const expected = ids(expectedItems);
  const delivered = ids(deliveredItems);
  if (expected.size !== expectedItems.length) problems.push('expected_items.json: ids are not unique');
  if (delivered.size !== deliveredItems.length) problems.push('delivered_items.json: ids are not unique');
  for (const id of expected) {
    if (delivered.has(id)) problems.push(`id ${id} is used on both sides`);
  }
  expectedItems.forEach((item) => problems.push(...boxProblems(`expected item ${item.id}`, item, imageSizes.expected)));
  deliveredItems.forEach((item) => problems.push(...boxProblems(`delivered item ${item.id}`, item, imageSizes.delivered)));

  const needExpected = (id, where) => { if (!expected.has(id)) problems.push(`${where}: unknown expected id ${id}`); };
  const needDelivered = (id, where) => { if (!delivered.has(id)) problems.push(`${where}: unknown delivered id ${id}`); };

  const { matches } = files['graphs/match_summary.json'];
  const pairs = new Set();
  const matchedExpected = new Map();
  const matchedDelivered = new Map();
  for (const m of matches) {
    needExpected(m.expected_node_id, 'match_summary');
    needDelivered(m.delivered_node_id, 'match_summary');
    matchedExpected.set(m.expected_node_id, (matchedExpected.get(m.expected_node_id) ?? 0) + 1);
    matchedDelivered.set(m.delivered_node_id, (matchedDelivered.get(m.delivered_node_id) ?? 0) + 1);
    pairs.add(`${m.expected_node_id}|${m.delivered_node_id}`);
  }

  const formation = files['graphs/cluster_formation.json'];
  const missing = new Set(formation.missing_items_final);
  const extra = new Set(formation.extra_items_final);
  formation.missing_items_final.forEach((id) => needExpected(id, 'missing_items_final'));
  formation.extra_items_final.forEach((id) => needDelivered(id, 'extra_items_final'));
  for (const id of expected) {
    const n = (matchedExpected.get(id) ?? 0) + (missing.has(id) ? 1 : 0);
    if (n !== 1) problems.push(`expected id ${id} is in ${n} of {a match, missing_items_final}, not exactly one`);
  }
  for (const id of delivered) {
    const n = (matchedDelivered.get(id) ?? 0) + (extra.has(id) ? 1 : 0);
    if (n !== 1) problems.push(`delivered id ${id} is in ${n} of {a match, extra_items_final}, not exactly one`);
  }

  const clusterIds = new Set();
  for (const c of formation.clusters) {
    const where = `cluster ${c.cluster_id}`;
    if (clusterIds.has(c.cluster_id)) problems.push(`${where}: cluster_id is not unique`);
    clusterIds.add(c.cluster_id);
    const s = c.stats;
    if (s.total_matched + s.total_missing !== s.total_expected) problems.push(`${where}: matched + missing != total_expected`);
    if (s.total_matched + s.total_extra !== s.total_delivered) problems.push(`${where}: matched + extra != total_delivered`);
    c.missing_member_ids.forEach((id) => { if (!missing.has(id)) problems.push(`${where}: missing member ${id} is not in missing_items_final`); });
    c.extra_member_ids.forEach((id) => { if (!extra.has(id)) problems.push(`${where}: extra member ${id} is not in extra_items_final`); });
    problems.push(...boxProblems(`${where} expected_bbox`, c.expected_bbox, imageSizes.expected));
    problems.push(...boxProblems(`${where} delivered_bbox`, c.delivered_bbox, imageSizes.delivered));
  }

  const expectedById = new Map(expectedItems.map((i) => [i.id, i]));
  const deliveredById = new Map(deliveredItems.map((i) => [i.id, i]));
  const sections = files['graphs/property_comparisons.json']?.sections ?? [];
  for (const section of sections) {
    const where = `property section ${section.cluster_id}`;
    if (!clusterIds.has(section.cluster_id)) problems.push(`${where}: no cluster with this id`);
    const counts = { matched: 0, missing: 0, extra: 0 };
    for (const m of section.member_comparisons) {
      counts[m.status] += 1;
      if (m.status === 'matched') {
        needExpected(m.exp_item_id, where);
        needDelivered(m.del_item_id, where);
        if (!pairs.has(`${m.exp_item_id}|${m.del_item_id}`)) problems.push(`${where}: matched pair ${m.exp_item_id}|${m.del_item_id} is not in match_summary`);
      } else if (m.status === 'missing') {
        needExpected(m.exp_item_id, where);
        if (m.del_item_id !== '') problems.push(`${where}: missing member ${m.exp_item_id} has a del_item_id`);
      } else {
        needDelivered(m.del_item_id, where);
        if (m.exp_item_id !== '') problems.push(`${where}: extra member ${m.del_item_id} has an exp_item_id`);
      }
      const sides = [['expected_properties', expectedById.get(m.exp_item_id)], ['delivered_properties', deliveredById.get(m.del_item_id)]];
      for (const [key, item] of sides) {
        const p = m.comparison[key];
        if (!item || !p) continue;
        for (const k of ['x', 'y', 'width', 'height']) {
          if (k in p && p[k] !== item[k]) problems.push(`${where}: ${key}.${k} of ${item.id} differs from its item`);
        }
      }
    }
    for (const k of ['matched', 'missing', 'extra']) {
      if (section.stats[`total_${k}`] !== counts[k]) problems.push(`${where}: stats.total_${k} is ${section.stats[`total_${k}`]} but ${counts[k]} members are ${k}`);
    }
  }

  for (const a of files['graphs/sections_association.json']?.sections ?? []) {
    const where = `association ${a.section_id}`;
    if (!clusterIds.has(a.cluster_id)) problems.push(`${where}: no cluster ${a.cluster_id}`);
    a.expected_items.forEach((i) => needExpected(i.id, where));
    a.delivered_items.forEach((i) => needDelivered(i.id, where));
  }
  return problems;
}

// Width and height of a PNG from its header, or null when the bytes are not a PNG.
export function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

// The example fixtures of one schema: {name: parsed JSON} from examples/<schema>/.
export function examplesOf(schema) {
  const dir = join(exampleDir, schema);
  const out = {};
  for (const file of readdirSync(dir).sort()) {
    if (file.endsWith('.json')) out[file] = JSON.parse(readFileSync(join(dir, file), 'utf8'));
  }
  return out;
}
