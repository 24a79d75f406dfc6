#!/usr/bin/env node
// Draws each frame of the fixture designs to fixtures/<key>/<node id with '-'>.png at scale 1
// with ImageMagick, the way the design tool's renderer would: fills, strokes, corner radii and
// text in the node's font size and weight.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, 'fixtures');

const hex = (fills) => {
  const fill = (fills ?? []).find((f) => f.type === 'SOLID' && f.visible !== false);
  if (!fill) return null;
  const c = (v) => Math.round(v * 255).toString(16).padStart(2, '0');
  return `#${c(fill.color.r)}${c(fill.color.g)}${c(fill.color.b)}`;
};

function draw(node, origin, args) {
  const b = node.absoluteBoundingBox;
  const x = b.x - origin.x;
  const y = b.y - origin.y;
  if (node.type === 'TEXT') {
    const s = node.style;
    const font = s.fontWeight >= 600 ? 'DejaVu-Sans-Bold' : 'DejaVu-Sans';
    const gravityX = s.textAlignHorizontal === 'CENTER' ? x + b.width / 2 : x;
    args.push('-font', font, '-pointsize', String(s.fontSize), '-fill', hex(node.fills) ?? '#000000',
      '-stroke', 'none');
    if (s.textAlignHorizontal === 'CENTER') {
      args.push('-gravity', 'NorthWest', '-annotate', `+${Math.round(gravityX - (node.characters.length * s.fontSize * 0.3))}+${Math.round(y)}`, node.characters);
    } else {
      args.push('-gravity', 'NorthWest', '-annotate', `+${Math.round(x)}+${Math.round(y)}`, node.characters);
    }
  } else {
    const fill = hex(node.fills);
    const stroke = hex(node.strokes);
    if (fill || stroke) {
      const r = node.cornerRadius ?? 0;
      args.push('-fill', fill ?? 'none', '-stroke', stroke ?? 'none', '-strokewidth', String(stroke ? node.strokeWeight ?? 1 : 0));
      const x2 = x + b.width - 1;
      const y2 = y + b.height - 1;
      args.push('-draw', r ? `roundrectangle ${x},${y} ${x2},${y2} ${r},${r}` : `rectangle ${x},${y} ${x2},${y2}`);
    }
  }
  for (const child of node.children ?? []) draw(child, origin, args);
}

for (const file of readdirSync(fixtures).filter((f) => f.endsWith('.json'))) {
  const key = file.slice(0, -5);
  const design = JSON.parse(readFileSync(join(fixtures, file), 'utf8'));
  mkdirSync(join(fixtures, key), { recursive: true });
  for (const canvas of design.document.children) {
    for (const frame of canvas.children.filter((n) => n.type === 'FRAME')) {
      const b = frame.absoluteBoundingBox;
      const args = ['-size', `${b.width}x${b.height}`, 'xc:white'];
      draw(frame, b, args);
      const out = join(fixtures, key, `${frame.id.replace(':', '-')}.png`);
      // -strip keeps the files byte-stable (no time stamps).
      execFileSync('convert', [...args, '-strip', out]);
      console.log(`rendered ${out}`);
    }
  }
}
