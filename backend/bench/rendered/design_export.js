// Draws the rendered design page as the design tool would hold it and returns one JSON text:
// {"reply": <the tool's reply for one frame>, "marks": {<layer id>: <truth mark>}}.
// Layers follow a designer's habits, not the DOM's: a text without paint of its own is a bare
// text layer hugging its words, a painted element is a frame around its text, an input is a
// frame with its placeholder as text, icons are vectors, radii are pixels, flex boxes are
// auto-layout frames (whose counter axis knows no "stretch"), borders are strokes with one weight
// per side, shadows are effects.
// Designers draw the same screen in many ways, so some layers are drawn another way that shows the
// same (see `habits` below). Each choice is drawn from a stream of its own, keyed by the case and
// the layer's place in the page, so one layer's habit never changes how another layer is drawn.
(function () {
  'use strict';
  const OX = 1200;
  const OY = -400;
  let counter = 0;
  const marks = {};
  const caseSeed = window.corvanelPlainDesign ? 0
    : Number((/case-(\d+)/.exec(location.pathname) || [])[1] || 0);
  const components = {};
  const named = {};

  function hash(text) {
    let h = 2166136261;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 16777619);
    }
    h ^= h >>> 13;
    h = Math.imul(h, 0x5bd1e995);
    return ((h ^ (h >>> 15)) >>> 0) / 4294967296;
  }
  function placeOf(el) {
    const steps = [];
    for (let e = el; e && e.parentElement; e = e.parentElement) {
      steps.push([...e.parentElement.children].indexOf(e));
    }
    return steps.reverse().join('.');
  }
  // A number in [0, 1) of its own for one habit of one layer; without a case, no habits.
  function roll(el, habit) {
    return caseSeed ? hash(caseSeed + '|' + placeOf(el) + '|' + habit) : 1;
  }
  function habit(el, name, chance) {
    return roll(el, name) < chance;
  }
  // The names a design tool gives layers it made ("Frame 12", "Rectangle 3").
  function toolName(kind) {
    named[kind] = (named[kind] || 0) + 1;
    return kind + ' ' + named[kind];
  }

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

  // ---- Habits: other ways to draw the same thing, each changing nothing on screen.

  // A uniform stroke drawn centred on or outside the layer's edge: the layer's own box (and its
  // corner radius) is smaller by what the stroke adds outside it.
  function strokeAlignHabit(el, node) {
    if (!node.strokes || !node.strokes.length || node.individualStrokeWeights) return;
    const r = roll(el, 'stroke-align');
    if (r >= 0.3) return;
    node.strokeAlign = r < 0.15 ? 'OUTSIDE' : 'CENTER';
    const out = node.strokeAlign === 'OUTSIDE' ? node.strokeWeight : node.strokeWeight / 2;
    const b = node.absoluteBoundingBox;
    node.absoluteBoundingBox = { x: b.x + out, y: b.y + out, width: b.width - 2 * out,
      height: b.height - 2 * out };
    if (node.cornerRadius) node.cornerRadius = Math.max(0, node.cornerRadius - out);
    if (node.rectangleCornerRadii) {
      node.rectangleCornerRadii = node.rectangleCornerRadii.map((c) => Math.max(0, c - out));
    }
  }
  // A drop shadow drawn as a blurred rectangle behind the layer instead of an effect.
  function shadowLayerHabit(el, node, rect) {
    const effects = node.effects || [];
    if (effects.length !== 1 || effects[0].type !== 'DROP_SHADOW' ||
        !habit(el, 'shadow-layer', 0.35)) {
      return [];
    }
    const s = effects[0];
    node.effects = [];
    const b = box(rect);
    const layer = { id: id(), name: 'Shadow', type: 'RECTANGLE', layoutPositioning: 'ABSOLUTE',
      absoluteBoundingBox: { x: b.x + s.offset.x - s.spread, y: b.y + s.offset.y - s.spread,
        width: b.width + 2 * s.spread, height: b.height + 2 * s.spread },
      fills: [{ type: 'SOLID', visible: true, color: { ...s.color, a: 1 }, opacity: s.color.a }],
      strokes: [], effects: [{ type: 'LAYER_BLUR', visible: true, radius: s.radius }],
      ...(node.opacity !== undefined ? { opacity: node.opacity } : {}) };
    if (node.cornerRadius !== undefined) layer.cornerRadius = node.cornerRadius + s.spread;
    if (node.rectangleCornerRadii) {
      layer.rectangleCornerRadii = node.rectangleCornerRadii.map((c) => c + s.spread);
    }
    return [layer];
  }
  function paintOf(node) {
    const out = {};
    for (const key of ['fills', 'strokes', 'strokeWeight', 'strokeAlign', 'individualStrokeWeights',
      'cornerRadius', 'rectangleCornerRadii', 'effects']) {
      if (node[key] !== undefined) out[key] = node[key];
    }
    return out;
  }
  // A button or badge drawn as a rectangle with its text on top, grouped, instead of a frame.
  function groupedControl(el, frame, layer, mark) {
    const shape = { id: id(mark), name: toolName('Rectangle'), type: 'RECTANGLE',
      absoluteBoundingBox: frame.absoluteBoundingBox, ...paintOf(frame) };
    const group = { id: frame.id, name: componentName(el), type: 'GROUP',
      absoluteBoundingBox: { ...frame.absoluteBoundingBox }, fills: [], strokes: [], effects: [],
      children: layer ? [shape, layer] : [shape] };
    for (const key of ['opacity', 'layoutPositioning']) {
      if (frame[key] !== undefined) group[key] = frame[key];
    }
    return { group, shape };
  }
  function componentName(el) {
    const tag = el.tagName;
    if (tag === 'BUTTON') return 'Button/Primary';
    if (tag === 'A') return 'Link/Default';
    if (tag === 'INPUT' || tag === 'TEXTAREA') return 'Input/Default';
    return 'Badge/Default';
  }
  // A painted frame drawn as an instance of a component of the file's library.
  function instanceHabit(el, frame) {
    if (!habit(el, 'instance', 0.2)) return;
    const componentId = '3:' + (Object.keys(components).length + 1);
    const name = el.children.length ? 'Card/Default' : componentName(el);
    components[componentId] = { key: hash(name).toString(16).slice(2), name, description: '' };
    frame.type = 'INSTANCE';
    frame.componentId = componentId;
    frame.name = name;
  }
  const LAYOUT_KEYS = ['layoutMode', 'itemSpacing', 'counterAxisSpacing', 'paddingTop',
    'paddingRight', 'paddingBottom', 'paddingLeft', 'primaryAxisAlignItems',
    'counterAxisAlignItems', 'layoutWrap'];
  // A frame whose children the designer placed by hand instead of by auto-layout.
  function absoluteChildrenHabit(el, frame) {
    if (!frame.layoutMode || !habit(el, 'absolute-children', 0.25)) return;
    for (const key of LAYOUT_KEYS) delete frame[key];
  }
  function unionOf(layers) {
    let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
    for (const l of layers) {
      const b = l.absoluteBoundingBox;
      if (l.visible === false || !b || b.width <= 0 && b.height <= 0) continue;
      x1 = Math.min(x1, b.x); y1 = Math.min(y1, b.y);
      x2 = Math.max(x2, b.x + b.width); y2 = Math.max(y2, b.y + b.height);
    }
    return x1 === Infinity ? null : { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
  }
  // A box that paints nothing drawn as a group of its layers: its box is theirs.
  function groupContainerHabit(el, frame, painted) {
    // Layers are grouped by the several: a group of one is drawn as its layer.
    if (painted || frame.children.length < 2 || frame.type !== 'FRAME' ||
        !habit(el, 'group-container', 0.15)) {
      return;
    }
    const bounds = unionOf(frame.children);
    if (!bounds) return;
    for (const key of LAYOUT_KEYS) delete frame[key];
    frame.type = 'GROUP';
    frame.name = toolName('Group');
    frame.absoluteBoundingBox = bounds;
    frame.clipsContent = false;
    delete frame.strokeAlign;
  }
  // Two related layers grouped inside their frame (a title with its line of text).
  function groupSiblingsHabit(el, frame) {
    const kids = frame.children;
    if (kids.length < 3 || kids[0].layoutPositioning || kids[1].layoutPositioning ||
        !habit(el, 'group-siblings', 0.15)) {
      return;
    }
    const bounds = unionOf(kids.slice(0, 2));
    if (!bounds) return;
    const group = { id: id(), name: toolName('Group'), type: 'GROUP', absoluteBoundingBox: bounds,
      fills: [], strokes: [], effects: [], children: kids.slice(0, 2) };
    frame.children = [group, ...kids.slice(2)];
  }
  // A layer the designer keeps hidden (a hover state, a note): not drawn, not in the picture.
  function hiddenLayerHabit(el, frame) {
    const r = roll(el, 'hidden-layer');
    if (r >= 0.12 || !frame.children) return;
    const b = frame.absoluteBoundingBox;
    const hidden = r < 0.06
      ? { id: id(), name: 'Hover', type: 'RECTANGLE', visible: false,
        absoluteBoundingBox: { ...b }, fills: solid('rgb(17, 24, 39)'), strokes: [], effects: [] }
      : { id: id(), name: 'Tooltip', type: 'TEXT', visible: false,
        absoluteBoundingBox: { x: b.x, y: b.y, width: Math.min(b.width, 120), height: 20 },
        characters: 'Tooltip text', style: { fontFamily: 'Inter', fontWeight: 400, fontSize: 14,
          lineHeightPx: 20, letterSpacing: 0, textAlignHorizontal: 'LEFT' },
        fills: solid('rgb(17, 24, 39)'), effects: [] };
    frame.children.push(hidden);
  }
  // Where a layer and everything it holds draw: strokes set outside or centred on their edges
  // and drop shadows reach past the boxes.
  function drawnExtent(layer) {
    const b = layer.absoluteBoundingBox;
    if (layer.visible === false || !b) return null;
    let reach = layer.strokes && layer.strokes.length && layer.strokeAlign !== 'INSIDE'
      ? layer.strokeWeight || 1 : 0;
    for (const e of layer.effects || []) {
      if (e.type !== 'DROP_SHADOW') continue;
      const offset = Math.max(Math.abs(e.offset?.x || 0), Math.abs(e.offset?.y || 0));
      reach = Math.max(reach, (e.radius || 0) + (e.spread || 0) + offset);
    }
    const parts = [{ absoluteBoundingBox: { x: b.x - reach, y: b.y - reach,
      width: b.width + 2 * reach, height: b.height + 2 * reach } }];
    for (const child of layer.children || []) {
      const extent = drawnExtent(child);
      if (extent) parts.push({ absoluteBoundingBox: extent });
    }
    return unionOf(parts);
  }
  // A frame set to clip its content, where all of it (its children's children, strokes and
  // shadows included) lies inside anyway.
  function clipHabit(el, frame) {
    if (frame.clipsContent || !frame.children.length || !habit(el, 'clip', 0.2)) return;
    const all = unionOf(frame.children.map((c) => ({ absoluteBoundingBox: drawnExtent(c) })));
    const b = frame.absoluteBoundingBox;
    if (all && all.x >= b.x && all.y >= b.y && all.x + all.width <= b.x + b.width &&
        all.y + all.height <= b.y + b.height) {
      frame.clipsContent = true;
    }
  }
  // A picture placed larger than its frame, the frame clipping it to the shown part.
  function croppedImage(el, node, mark) {
    if (!habit(el, 'image-crop', 0.3)) return null;
    const b = node.absoluteBoundingBox;
    const grow = 0.1 + 0.2 * roll(el, 'image-crop-size');
    const picture = { id: id(mark), name: toolName('Rectangle'), type: 'RECTANGLE',
      absoluteBoundingBox: { x: b.x - (b.width * grow) / 2, y: b.y - (b.height * grow) / 2,
        width: b.width * (1 + grow), height: b.height * (1 + grow) },
      fills: node.fills, strokes: [], effects: [] };
    const frame = { ...node, name: 'Image', type: 'FRAME', clipsContent: true,
      fills: [], children: [picture] };
    return frame;
  }
  // An icon drawn as a frame around its vectors, or its vectors united in a boolean group (whose
  // box is where the vectors reach, not the icon's square).
  function iconHabit(el, icon) {
    const r = roll(el, 'icon');
    if (r < 0.25) {
      icon.type = 'FRAME';
      icon.name = 'icon/' + (el.dataset.name || 'glyph');
      icon.clipsContent = true;
    } else if (r < 0.45) {
      const bounds = unionOf(icon.children);
      if (!bounds) return icon;
      const united = { id: id(marks[icon.id]), name: 'Union', type: 'BOOLEAN_OPERATION',
        booleanOperation: 'UNION', absoluteBoundingBox: bounds,
        fills: [], strokes: icon.children[0] ? icon.children[0].strokes : [], strokeWeight: 2,
        children: icon.children };
      icon.children = [united];
    }
    return icon;
  }
  // A border on one side drawn as a rule of its own at that edge: a line, or a thin rectangle.
  function ruleHabit(el, frame) {
    const w = frame.individualStrokeWeights;
    if (!w || !frame.children) return;
    const sides = ['top', 'right', 'bottom', 'left'].filter((s) => w[s] > 0);
    if (sides.length !== 1) return;
    const r = roll(el, 'rule');
    if (r >= 0.4) return;
    const side = sides[0];
    const weight = w[side];
    const b = frame.absoluteBoundingBox;
    const across = side === 'top' || side === 'bottom';
    const at = { top: b.y, bottom: b.y + b.height - weight, left: b.x, right: b.x + b.width - weight };
    const strip = across
      ? { x: b.x, y: at[side], width: b.width, height: weight }
      : { x: at[side], y: b.y, width: weight, height: b.height };
    const paint = frame.strokes;
    const rule = r < 0.2
      ? { id: id(), name: toolName('Line'), type: 'LINE', layoutPositioning: 'ABSOLUTE',
        absoluteBoundingBox: across
          ? { x: strip.x, y: strip.y + weight / 2, width: strip.width, height: 0 }
          : { x: strip.x + weight / 2, y: strip.y, width: 0, height: strip.height },
        fills: [], strokes: paint, strokeWeight: weight, strokeAlign: 'CENTER' }
      : { id: id(), name: toolName('Rectangle'), type: 'RECTANGLE', layoutPositioning: 'ABSOLUTE',
        absoluteBoundingBox: strip, fills: paint, strokes: [], effects: [] };
    frame.strokes = [];
    frame.strokeWeight = 1;
    delete frame.individualStrokeWeights;
    frame.children.push(rule);
  }
  // A single-line text in a box wider than its words, set left or centred in it.
  function fixedWidthHabit(el, layer) {
    const r = roll(el, 'fixed-width');
    const parent = el.parentElement;
    if (r >= 0.3 || !parent) return;
    const pcs = getComputedStyle(parent);
    const pr = parent.getBoundingClientRect();
    const left = pr.left + number(pcs.paddingLeft) + number(pcs.borderLeftWidth) + OX;
    const right = pr.right - number(pcs.paddingRight) - number(pcs.borderRightWidth) + OX;
    const b = layer.absoluteBoundingBox;
    let roomLeft = b.x - left;
    let roomRight = right - (b.x + b.width);
    // The box takes only the free room of its line: items beside it (an icon after a chip's
    // words) keep their place, as a design tool lays them out after a wider box.
    const own = el.getBoundingClientRect();
    const gap = number(pcs.columnGap);
    for (const sibling of parent.children) {
      if (sibling === el) continue;
      const sr = sibling.getBoundingClientRect();
      if (sr.width <= 0 || sr.bottom <= own.top || sr.top >= own.bottom) continue;
      if (sr.left + OX >= b.x + b.width - 1) {
        roomRight = Math.min(roomRight, sr.left + OX - gap - (b.x + b.width));
      } else if (sr.right + OX <= b.x + 1) {
        roomLeft = Math.min(roomLeft, b.x - gap - (sr.right + OX));
      } else {
        return;
      }
    }
    // Centred on its words: where the page's box is its words' (or centres them) too, as a
    // centred box wider than the words tells nothing of where left-set words would begin.
    const cs = getComputedStyle(el);
    const content = own.width - number(cs.paddingLeft) - number(cs.paddingRight) -
      number(cs.borderLeftWidth) - number(cs.borderRightWidth);
    const hugs = Math.abs(content - b.width) <= 2;
    const centred = cs.textAlign === 'center' || (hugs && r >= 0.15);
    if (!centred && !hugs && !['left', 'start'].includes(cs.textAlign)) return;
    if (!centred) {
      const grow = Math.min(roomRight, 240);
      if (grow < 8) return;
      b.width += grow;
      layer.style.textAlignHorizontal = 'LEFT';
    } else {
      const grow = Math.min(roomLeft, roomRight, 120);
      if (grow < 8) return;
      b.x -= grow;
      b.width += 2 * grow;
      layer.style.textAlignHorizontal = 'CENTER';
    }
    layer.textAutoResize = 'HEIGHT';
  }
  // Style overrides on some characters: ones that restate the text's own style (left behind by an
  // edit), or the whole text styled character by character over a base style it no longer shows.
  function overrideHabit(el, layer) {
    const r = roll(el, 'overrides');
    const n = layer.characters.length;
    if (r >= 0.2 || n < 4) return;
    const own = layer.style;
    if (r < 0.1) {
      const from = Math.floor(n / 3);
      const to = Math.min(n, from + Math.max(2, Math.floor(n / 4)));
      layer.characterStyleOverrides = Array.from({ length: to }, (_, i) => (i >= from ? 1 : 0));
      layer.styleOverrideTable = { 1: { fontWeight: own.fontWeight } };
    } else {
      layer.characterStyleOverrides = Array.from({ length: n }, () => 7);
      layer.styleOverrideTable = { 7: { fontWeight: own.fontWeight, fontSize: own.fontSize } };
      layer.style = { ...own, fontWeight: own.fontWeight >= 600 ? 400 : 700,
        fontSize: own.fontSize + 2 };
    }
  }
  // A text's see-through colour written on the layer rather than on its fill, or the other way.
  function opacityHabit(el, layer) {
    if (!layer.fills.length || !habit(el, 'opacity-place', 0.3)) return;
    const fill = layer.fills[0];
    const layerOpacity = layer.opacity === undefined ? 1 : layer.opacity;
    const alpha = fill.color.a * layerOpacity;
    if (alpha >= 0.999) return;
    if (layer.opacity !== undefined) {
      delete layer.opacity;
      layer.fills = [{ ...fill, color: { ...fill.color, a: 1 }, opacity: alpha }];
    } else {
      layer.fills = [{ ...fill, color: { ...fill.color, a: 1 } }];
      layer.opacity = alpha;
    }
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
      return [iconHabit(el, { id: id(mark), name: 'Icon', type: 'INSTANCE',
        absoluteBoundingBox: box(rect), fills: [], children: vectors, ...opacity })];
    }
    if (tag === 'IMG') {
      const node = { id: id(mark), name: 'Image', type: 'RECTANGLE', absoluteBoundingBox: box(rect),
        ...opacity };
      paint(node, cs, rect);
      node.fills = [{ type: 'IMAGE', visible: true, scaleMode: 'FILL', imageRef: 'img' + counter }];
      const shadow = shadowLayerHabit(el, node, rect);
      return [...shadow, croppedImage(el, node, mark) || node];
    }
    const frame = { id: id(mark), name: el.getAttribute('aria-label') || tag.toLowerCase(),
      type: 'FRAME', absoluteBoundingBox: box(rect), clipsContent: cs.overflow === 'hidden',
      ...opacity };
    if (habit(el, 'tool-name', 0.4)) frame.name = toolName('Frame');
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
      const shadow = shadowLayerHabit(el, frame, rect);
      strokeAlignHabit(el, frame);
      return [...shadow, frame];
    }
    if (onlyText(el)) {
      const tr = textRect(el);
      const layer = tr ? textLayer(el, cs, el.textContent.trim().replace(/\s+/g, ' '), tr, mark) : null;
      if (layer) overrideHabit(el, layer);
      if (!painted && layer) {
        // A bare text layer: the element's own opacity is the layer's.
        const lineHeight = cs.lineHeight === 'normal' ? number(cs.fontSize) * 1.21
          : number(cs.lineHeight);
        if (tr.height < lineHeight * 1.5 && cs.textOverflow !== 'ellipsis') {
          fixedWidthHabit(el, layer);
        }
        opacityHabit(el, layer);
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
      const shadow = shadowLayerHabit(el, frame, rect);
      if (habit(el, 'grouped-control', 0.3)) {
        const { group, shape } = groupedControl(el, frame, layer, mark);
        strokeAlignHabit(el, shape);
        // A group's box is where its layers' shapes reach.
        group.absoluteBoundingBox = unionOf(group.children);
        return [...shadow, group];
      }
      instanceHabit(el, frame);
      ruleHabit(el, frame);
      absoluteChildrenHabit(el, frame);
      strokeAlignHabit(el, frame);
      return [...shadow, frame];
    }
    frame.children = [...el.children].flatMap(exportElement);
    const shadow = painted ? shadowLayerHabit(el, frame, rect) : [];
    if (painted) instanceHabit(el, frame);
    groupSiblingsHabit(el, frame);
    ruleHabit(el, frame);
    clipHabit(el, frame);
    hiddenLayerHabit(el, frame);
    absoluteChildrenHabit(el, frame);
    groupContainerHabit(el, frame, painted || frame.strokes.length > 0);
    strokeAlignHabit(el, frame);
    return [...shadow, frame];
  }

  const body = document.body;
  const width = document.documentElement.clientWidth;
  const height = Math.max(document.documentElement.scrollHeight, body.scrollHeight);
  const root = { id: '1:1', name: 'Desktop', type: 'FRAME',
    absoluteBoundingBox: { x: OX, y: OY, width, height }, fills: solid('rgb(255, 255, 255)'),
    strokes: [], effects: [], clipsContent: true, children: [...body.children].flatMap(exportElement) };
  const reply = { name: 'Rendered design', lastModified: '2026-01-01T00:00:00Z', version: '1',
    nodes: { '1:1': { document: root, components, styles: {} } } };
  return JSON.stringify({ reply, marks });
})();
