#!/usr/bin/env node
// Writes the fixture designs (fixtures/<key>.json): node trees in the design tool's file format,
// built from the compact descriptions below so that boxes, text and styles stay consistent.
// Run it after changing a description, then render-fixtures to redraw the PNGs.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

const rgb = (hex) => ({
  r: parseInt(hex.slice(1, 3), 16) / 255,
  g: parseInt(hex.slice(3, 5), 16) / 255,
  b: parseInt(hex.slice(5, 7), 16) / 255,
  a: 1,
});
const solid = (hex) => [{ type: 'SOLID', visible: true, color: rgb(hex) }];

// Each design: frames placed on a canvas away from the origin (the frame's own origin is what
// boxes are measured from), children in frame-relative coordinates.
function build(key, name, frames) {
  let counter = 1;
  const nextId = () => `${counter}:${++counter}`;
  const node = (spec, ox, oy) => {
    const id = nextId();
    const box = { x: ox + spec.x, y: oy + spec.y, width: spec.w, height: spec.h };
    const out = { id, name: spec.name, type: spec.type, visible: true, absoluteBoundingBox: box };
    if (spec.fill) out.fills = solid(spec.fill);
    else out.fills = [];
    if (spec.stroke) { out.strokes = solid(spec.stroke); out.strokeWeight = spec.strokeWeight ?? 1; }
    if (spec.radius) out.cornerRadius = spec.radius;
    if (spec.type === 'TEXT') {
      out.characters = spec.text;
      out.style = {
        fontFamily: spec.font ?? 'DejaVu Sans',
        fontWeight: spec.weight ?? 400,
        fontSize: spec.size,
        lineHeightPx: spec.lineHeight ?? Math.round(spec.size * 1.25),
        letterSpacing: 0,
        textAlignHorizontal: spec.align ?? 'LEFT',
      };
    }
    if (spec.layout) {
      out.layoutMode = spec.layout;
      out.itemSpacing = spec.gap ?? 0;
      for (const side of ['Top', 'Right', 'Bottom', 'Left']) out[`padding${side}`] = spec.padding ?? 0;
      out.primaryAxisAlignItems = 'MIN';
      out.counterAxisAlignItems = 'MIN';
    }
    out.children = (spec.children ?? []).map((c) => node(c, box.x, box.y));
    if (!out.children.length) delete out.children;
    return out;
  };
  const canvas = { id: '0:1', name: 'Page 1', type: 'CANVAS', children: [] };
  let left = 120;
  for (const f of frames) {
    canvas.children.push(node({ ...f, type: 'FRAME', x: left, y: 80 }, 0, 0));
    left += f.w + 200;
  }
  const file = { name, lastModified: '2026-12-01T10:00:00Z', version: '1', document: { id: '0:0', name: 'Document', type: 'DOCUMENT', children: [canvas] } };
  writeFileSync(join(here, 'fixtures', `${key}.json`), JSON.stringify(file, null, 2) + '\n');
}

const text = (name, x, y, w, h, str, size, extra = {}) => ({ name, type: 'TEXT', x, y, w, h, text: str, size, fill: '#1f2937', ...extra });
const rect = (name, x, y, w, h, fill, extra = {}) => ({ name, type: 'RECTANGLE', x, y, w, h, fill, ...extra });
const group = (name, x, y, w, h, children, extra = {}) => ({ name, type: 'FRAME', x, y, w, h, children, ...extra });

build('Lp7fixtureLanding', 'Landing page', [
  {
    name: 'Landing', w: 800, h: 600, fill: '#ffffff',
    children: [
      group('Header', 0, 0, 800, 64, [
        text('Logo', 32, 20, 120, 24, 'Corvo', 20, { weight: 700 }),
        text('Nav pricing', 560, 22, 80, 20, 'Pricing', 16),
        text('Nav contact', 660, 22, 100, 20, 'Contact', 16),
      ], { fill: '#f3f4f6', layout: 'HORIZONTAL', gap: 24, padding: 16 }),
      group('Hero', 0, 64, 800, 280, [
        text('Title', 64, 56, 600, 48, 'Design checks made simple', 36, { weight: 700 }),
        text('Subtitle', 64, 120, 560, 24, 'Compare every page with its design', 18, { fill: '#4b5563' }),
        group('Button', 64, 176, 180, 48, [
          text('Button label', 24, 14, 132, 20, 'Get started', 16, { fill: '#ffffff', weight: 700, align: 'CENTER' }),
        ], { fill: '#2563eb', radius: 8, layout: 'HORIZONTAL', padding: 14 }),
      ], { fill: '#ffffff', layout: 'VERTICAL', gap: 16, padding: 64 }),
      group('Features', 0, 344, 800, 256, [
        group('Card one', 64, 32, 208, 176, [
          text('Card one title', 16, 16, 176, 24, 'Fast', 20, { weight: 700 }),
          text('Card one text', 16, 52, 176, 40, 'Results in seconds', 14, { fill: '#4b5563' }),
        ], { fill: '#f9fafb', stroke: '#e5e7eb', radius: 12, layout: 'VERTICAL', gap: 12, padding: 16 }),
        group('Card two', 296, 32, 208, 176, [
          text('Card two title', 16, 16, 176, 24, 'Exact', 20, { weight: 700 }),
          text('Card two text', 16, 52, 176, 40, 'Pixel level checks', 14, { fill: '#4b5563' }),
        ], { fill: '#f9fafb', stroke: '#e5e7eb', radius: 12, layout: 'VERTICAL', gap: 12, padding: 16 }),
        group('Card three', 528, 32, 208, 176, [
          text('Card three title', 16, 16, 176, 24, 'Clear', 20, { weight: 700 }),
          text('Card three text', 16, 52, 176, 40, 'Fixes you can paste', 14, { fill: '#4b5563' }),
        ], { fill: '#f9fafb', stroke: '#e5e7eb', radius: 12, layout: 'VERTICAL', gap: 12, padding: 16 }),
      ], { fill: '#ffffff', layout: 'HORIZONTAL', gap: 24, padding: 32 }),
    ],
  },
  {
    name: 'Sign in', w: 480, h: 400, fill: '#ffffff',
    children: [
      text('Heading', 48, 48, 384, 36, 'Sign in', 28, { weight: 700 }),
      rect('Email field', 48, 120, 384, 44, '#ffffff', { stroke: '#d1d5db', radius: 6 }),
      text('Email placeholder', 64, 132, 200, 20, 'Email address', 16, { fill: '#9ca3af' }),
      group('Submit', 48, 196, 384, 48, [
        text('Submit label', 160, 14, 64, 20, 'Continue', 16, { fill: '#ffffff', weight: 700, align: 'CENTER' }),
      ], { fill: '#111827', radius: 6 }),
    ],
  },
]);

build('Pr3fixturePricing', 'Pricing page', [
  {
    name: 'Pricing', w: 720, h: 420, fill: '#ffffff',
    children: [
      text('Title', 40, 32, 400, 40, 'Plans and prices', 32, { weight: 700 }),
      group('Plan basic', 40, 104, 200, 260, [
        text('Basic name', 20, 20, 160, 24, 'Basic', 20, { weight: 700 }),
        text('Basic price', 20, 60, 160, 40, '9 EUR', 32, { weight: 700, fill: '#2563eb' }),
      ], { fill: '#f9fafb', stroke: '#e5e7eb', radius: 12, layout: 'VERTICAL', gap: 16, padding: 20 }),
      group('Plan team', 260, 104, 200, 260, [
        text('Team name', 20, 20, 160, 24, 'Team', 20, { weight: 700 }),
        text('Team price', 20, 60, 160, 40, '29 EUR', 32, { weight: 700, fill: '#2563eb' }),
      ], { fill: '#eff6ff', stroke: '#2563eb', strokeWeight: 2, radius: 12, layout: 'VERTICAL', gap: 16, padding: 20 }),
      group('Plan company', 480, 104, 200, 260, [
        text('Company name', 20, 20, 160, 24, 'Company', 20, { weight: 700 }),
        text('Company price', 20, 60, 160, 40, '99 EUR', 32, { weight: 700, fill: '#2563eb' }),
      ], { fill: '#f9fafb', stroke: '#e5e7eb', radius: 12, layout: 'VERTICAL', gap: 16, padding: 20 }),
    ],
  },
]);
