// Draws the rendered design page as the design tool would hold it and returns one JSON text:
// {"reply": <the tool's reply for one frame>, "marks": {<layer id>: <truth mark>}}.
// Layers follow a designer's habits, not the DOM's: a text without paint of its own is a bare
// text layer hugging its words, a painted element is a frame around its text, an input is a
// frame with its placeholder as text, icons are vectors, radii are pixels, flex boxes are
// auto-layout frames (whose counter axis knows no "stretch"), borders are strokes with one weight
// per side, shadows are effects.
(function () {
  'use strict';
  const OX = 1200;
  const OY = -400;
  let counter = 0;
  const marks = {};

  function colour(text) {
    const m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: v[0] / 255, g: v[1] / 255, b: v[2] / 255, a: v.length > 3 ? v[3] : 1 };
  }
  function solid(text) {
    const c = colour(text);
    return c && c.a > 0.01 ? [{ type: 'SOLID', visible: true, color: c }] : [];
  }
  function box(rect) {
    return { x: rect.x + OX, y: rect.y + window.scrollY + OY, width: rect.width, height: rect.height };
  }
  function number(text) {
    const v = parseFloat(text);
    return Number.isFinite(v) ? v : 0;
  }
  function copyPadding(frame, cs) {
    frame.paddingTop = number(cs.paddingTop);
    frame.paddingRight = number(cs.paddingRight);
    frame.paddingBottom = number(cs.paddingBottom);
    frame.paddingLeft = number(cs.paddingLeft);
  }
  function id(mark) {
    const made = '2:' + ++counter;
    if (mark) marks[made] = mark;
    return made;
  }
  function radius(cs, rect) {
    const side = Math.min(rect.width, rect.height);
    const one = (text) => {
      const v = number(text);
      return Math.min(text.trim().endsWith('%') ? (v / 100) * side : v, side / 2);
    };
    const corners = [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius,
      cs.borderBottomLeftRadius].map(one);
    return corners;
  }
  function shadows(text) {
    if (!text || text === 'none') return [];
    const parts = [];
    let depth = 0;
    let start = 0;
    for (let i = 0; i < text.length; i++) {
      if (text[i] === '(') depth++;
      if (text[i] === ')') depth--;
      if (text[i] === ',' && depth === 0) {
        parts.push(text.slice(start, i));
        start = i + 1;
      }
    }
    parts.push(text.slice(start));
    return parts.map((part) => {
      const c = colour(part) || { r: 0, g: 0, b: 0, a: 1 };
      const rest = part.replace(/rgba?\([^)]*\)/, '').trim().split(/\s+/).map(number);
      return { type: part.includes('inset') ? 'INNER_SHADOW' : 'DROP_SHADOW', visible: true,
        color: c, offset: { x: rest[0] || 0, y: rest[1] || 0 }, radius: rest[2] || 0,
        spread: rest[3] || 0, blendMode: 'NORMAL' };
    });
  }
  // A linear gradient as the design tool holds it: its stops spread evenly along the fill.
  function gradient(text) {
    if (!/linear-gradient/.test(text || '')) return [];
    const stops = (text.match(/rgba?\([^)]*\)/g) || []).map(colour);
    if (stops.length < 2) return [];
    return [{ type: 'GRADIENT_LINEAR', visible: true,
      gradientHandlePositions: [{ x: 0, y: 0.5 }, { x: 1, y: 0.5 }, { x: 0, y: 1 }],
      gradientStops: stops.map((color, i) => ({ color, position: i / (stops.length - 1) })) }];
  }
  function paint(node, cs, rect) {
    node.fills = [...solid(cs.backgroundColor), ...gradient(cs.backgroundImage)];
    const sides = ['Top', 'Right', 'Bottom', 'Left'].map((s) => {
      const w = cs['border' + s + 'Style'] === 'none' ? 0 : number(cs['border' + s + 'Width']);
      const c = colour(cs['border' + s + 'Color']);
      return { w: c && c.a > 0.01 ? w : 0, c: cs['border' + s + 'Color'] };
    });
    const drawn = sides.filter((s) => s.w > 0);
    node.strokes = drawn.length ? solid(drawn[0].c) : [];
    node.strokeWeight = drawn.length ? Math.max(...drawn.map((s) => s.w)) : 1;
    node.strokeAlign = 'INSIDE';
    if (drawn.length && sides.some((s) => s.w !== drawn[0].w)) {
      node.individualStrokeWeights = { top: sides[0].w, right: sides[1].w, bottom: sides[2].w,
        left: sides[3].w };
    }
    const corners = radius(cs, rect);
    if (corners.every((c) => c === corners[0])) node.cornerRadius = corners[0];
    else node.rectangleCornerRadii = corners;
    node.effects = shadows(cs.boxShadow);
    return node.fills.length > 0 || drawn.length > 0 || node.effects.length > 0;
  }
  function layout(node, cs, el) {
    if (cs.position === 'absolute') node.layoutPositioning = 'ABSOLUTE';
    if (cs.display.includes('grid')) {
      // A grid of columns is drawn as a wrapping row of its items.
      node.layoutMode = 'HORIZONTAL';
      node.layoutWrap = 'WRAP';
      node.itemSpacing = number(cs.columnGap);
      node.counterAxisSpacing = number(cs.rowGap);
      copyPadding(node, cs);
      node.primaryAxisAlignItems = 'MIN';
      node.counterAxisAlignItems = 'MIN';
      return;
    }
    if (!cs.display.includes('flex')) return;
    const row = !cs.flexDirection.startsWith('column');
    node.layoutMode = row ? 'HORIZONTAL' : 'VERTICAL';
    node.itemSpacing = number(row ? cs.columnGap : cs.rowGap);
    copyPadding(node, cs);
    const primary = { center: 'CENTER', 'flex-end': 'MAX', end: 'MAX',
      'space-between': 'SPACE_BETWEEN' };
    node.primaryAxisAlignItems = primary[cs.justifyContent] || 'MIN';
    const counter = { center: 'CENTER', 'flex-end': 'MAX', end: 'MAX', baseline: 'BASELINE' };
    node.counterAxisAlignItems = counter[cs.alignItems] || 'MIN';
    if (cs.flexWrap === 'wrap') node.layoutWrap = 'WRAP';
  }
  function textStyle(el, cs) {
    const size = number(cs.fontSize);
    const caseOf = { uppercase: 'UPPER', lowercase: 'LOWER', capitalize: 'TITLE' };
    const decoration = cs.textDecorationLine || cs.textDecoration || '';
    const style = {
      fontFamily: cs.fontFamily.split(',')[0].replace(/["']/g, '').trim(),
      fontWeight: number(cs.fontWeight),
      fontSize: size,
      lineHeightPx: cs.lineHeight === 'normal' ? Math.round(size * 1.21 * 100) / 100
        : number(cs.lineHeight),
      lineHeightUnit: cs.lineHeight === 'normal' ? 'INTRINSIC_%' : 'PIXELS',
      letterSpacing: declaredSpacing(el),
      textAlignHorizontal: { center: 'CENTER', right: 'RIGHT', end: 'RIGHT',
        justify: 'JUSTIFIED' }[cs.textAlign] || 'LEFT',
    };
    if (caseOf[cs.textTransform]) style.textCase = caseOf[cs.textTransform];
    if (decoration.includes('underline')) style.textDecoration = 'UNDERLINE';
    if (decoration.includes('line-through')) style.textDecoration = 'STRIKETHROUGH';
    return style;
  }
  // The spacing the designer set; the body's metrics noise is no part of the design.
  function declaredSpacing(el) {
    for (let e = el; e && e !== document.body; e = e.parentElement) {
      if (e.style.letterSpacing) return number(getComputedStyle(e).letterSpacing);
    }
    return 0;
  }
  function textLayer(el, cs, characters, rect, mark) {
    return { id: id(mark), name: characters.slice(0, 40), type: 'TEXT', absoluteBoundingBox: box(rect),
      characters, style: textStyle(el, cs), fills: solid(cs.color), effects: [],
      ...(cs.textOverflow === 'ellipsis' ? { textTruncation: 'ENDING', maxLines: 1 } : {}),
      ...(number(cs.opacity) < 1 ? { opacity: number(cs.opacity) } : {}) };
  }
  // A text layer is as tall as its lines at the text's line height, and as wide as its words
  // (or its column, once it wraps).
  function textRect(el) {
    const range = document.createRange();
    range.selectNodeContents(el);
    const rects = range.getClientRects();
    if (!rects.length) return null;
    let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
    const tops = new Set();
    for (const r of rects) {
      if (r.width <= 0 || r.height <= 0) continue;
      x1 = Math.min(x1, r.left); y1 = Math.min(y1, r.top);
      x2 = Math.max(x2, r.right); y2 = Math.max(y2, r.bottom);
      tops.add(Math.round(r.top / 4));
    }
    if (x1 === Infinity) return null;
    const cs = getComputedStyle(el);
    const lineHeight = cs.lineHeight === 'normal' ? number(cs.fontSize) * 1.21 : number(cs.lineHeight);
    const glyphs = y2 - y1;
    const lines = Math.max(1, Math.round((glyphs + 2) / lineHeight));
    y1 -= (lines * lineHeight - glyphs) / 2;
    y2 = y1 + lines * lineHeight;
    if (cs.textOverflow === 'ellipsis' && cs.overflow.includes('hidden')) {
      // A text cut with an ellipsis ends where its box does.
      const own = el.getBoundingClientRect();
      x2 = Math.min(x2, own.right - number(cs.paddingRight) - number(cs.borderRightWidth));
    }
    if (tops.size > 1) {
      // A wrapped paragraph is a fixed-width text box as wide as its column.
      const own = el.getBoundingClientRect();
      x1 = own.left + number(cs.paddingLeft) + number(cs.borderLeftWidth);
      x2 = own.right - number(cs.paddingRight) - number(cs.borderRightWidth);
    }
    return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
  }
  function measure(text, cs) {
    const canvas = measure.canvas || (measure.canvas = document.createElement('canvas'));
    const context = canvas.getContext('2d');
    context.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    return context.measureText(text).width;
  }
  function fieldText(el, cs, rect, mark) {
    const text = el.value || el.getAttribute('placeholder') || '';
    if (!text) return null;
    const size = number(cs.fontSize);
    const lineHeight = cs.lineHeight === 'normal' ? size * 1.21 : number(cs.lineHeight);
    const left = rect.x + number(cs.borderLeftWidth) + number(cs.paddingLeft);
    const top = el.tagName === 'TEXTAREA'
      ? rect.y + number(cs.borderTopWidth) + number(cs.paddingTop)
      : rect.y + (rect.height - lineHeight) / 2;
    const layer = textLayer(el, cs, text,
      { x: left, y: top, width: measure(text, cs), height: lineHeight }, mark);
    if (!el.value) layer.fills = solid('rgb(156, 163, 175)');
    return layer;
  }
  const INLINE = new Set(['SPAN', 'B', 'STRONG', 'I', 'EM', 'A', 'SMALL', 'CODE']);
  function onlyText(el) {
    let text = false;
    for (const child of el.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) text ||= child.textContent.trim() !== '';
      else if (child.nodeType === Node.ELEMENT_NODE && !INLINE.has(child.tagName)) return false;
    }
    return text;
  }

  function exportElement(el) {
    const cs = getComputedStyle(el);
    if (cs.display === 'none' || cs.visibility === 'hidden') return [];
    const rect = el.getBoundingClientRect();
    const mark = el.dataset.gt;
    if (cs.display === 'contents') return [...el.children].flatMap(exportElement);
    if (rect.width <= 0 || rect.height <= 0) return [];
    const opacity = number(cs.opacity) < 1 ? { opacity: number(cs.opacity) } : {};
    const tag = el.tagName;
    if (tag === 'svg' || tag === 'SVG') {
      const vectors = [...el.querySelectorAll('path, circle, rect')].map((p) => {
        const r = p.getBoundingClientRect();
        return { id: id(mark), name: 'Vector', type: 'VECTOR',
          absoluteBoundingBox: box({ x: r.x, y: r.y, width: Math.max(r.width, 1),
            height: Math.max(r.height, 1) }),
          fills: [], strokes: solid(getComputedStyle(p).stroke), strokeWeight: 2 };
      });
      return [{ id: id(mark), name: 'Icon', type: 'INSTANCE', absoluteBoundingBox: box(rect),
        fills: [], children: vectors, ...opacity }];
    }
    if (tag === 'IMG') {
      const node = { id: id(mark), name: 'Image', type: 'RECTANGLE', absoluteBoundingBox: box(rect),
        ...opacity };
      paint(node, cs, rect);
      node.fills = [{ type: 'IMAGE', visible: true, scaleMode: 'FILL', imageRef: 'img' + counter }];
      return [node];
    }
    const frame = { id: id(mark), name: el.getAttribute('aria-label') || tag.toLowerCase(),
      type: 'FRAME', absoluteBoundingBox: box(rect), clipsContent: cs.overflow === 'hidden',
      ...opacity };
    const painted = paint(frame, cs, rect);
    layout(frame, cs, el);
    if (tag === 'INPUT' || tag === 'TEXTAREA') {
      frame.name = 'Input';
      frame.layoutMode ||= 'HORIZONTAL';
      frame.paddingLeft = number(cs.paddingLeft);
      frame.paddingRight = number(cs.paddingRight);
      frame.paddingTop = number(cs.paddingTop);
      frame.paddingBottom = number(cs.paddingBottom);
      frame.itemSpacing = 0;
      frame.counterAxisAlignItems = tag === 'INPUT' ? 'CENTER' : 'MIN';
      const text = fieldText(el, cs, rect, mark);
      frame.children = text ? [text] : [];
      return [frame];
    }
    if (onlyText(el)) {
      const tr = textRect(el);
      const layer = tr ? textLayer(el, cs, el.textContent.trim().replace(/\s+/g, ' '), tr, mark) : null;
      if (!painted && layer) {
        // A bare text layer: the element's own opacity is the layer's.
        return [layer];
      }
      if (layer) delete layer.opacity;
      if (!frame.layoutMode && number(cs.paddingLeft) + number(cs.paddingTop) > 0) {
        frame.layoutMode = 'HORIZONTAL';
        frame.itemSpacing = 0;
        copyPadding(frame, cs);
        frame.primaryAxisAlignItems = 'MIN';
        frame.counterAxisAlignItems = 'CENTER';
      }
      frame.children = layer ? [layer] : [];
      return [frame];
    }
    frame.children = [...el.children].flatMap(exportElement);
    return [frame];
  }

  const body = document.body;
  const width = document.documentElement.clientWidth;
  const height = Math.max(document.documentElement.scrollHeight, body.scrollHeight);
  const root = { id: '1:1', name: 'Desktop', type: 'FRAME',
    absoluteBoundingBox: { x: OX, y: OY, width, height }, fills: solid('rgb(255, 255, 255)'),
    strokes: [], effects: [], clipsContent: true, children: [...body.children].flatMap(exportElement) };
  const reply = { name: 'Rendered design', lastModified: '2026-01-01T00:00:00Z', version: '1',
    nodes: { '1:1': { document: root, components: {}, styles: {} } } };
  return JSON.stringify({ reply, marks });
})();
