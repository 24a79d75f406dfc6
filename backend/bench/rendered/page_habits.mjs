// Habits of other developers' builds that change nothing a designer sees: other units, other ways
// of writing a colour or a weight, margins where the design has a gap, grid and inline-block rows,
// lists, dividers drawn as rules or shadows, wrappers that hold a size, buttons that are links,
// images that are backgrounds, a class stylesheet in place of inline styles. Each habit draws from
// a stream of its own and is applied after the planting, so the rest of each case stays as it
// was; an element a difference was planted on keeps the planted value (a habit only rewrites it
// in other words, or leaves the element alone where it would move the difference).
//
// The page tree is changed in place; toHtml reads these fields of a node on the page side:
//   pageTag, pageAttrs, pageText  the element as written on the page
//   noMark                        an element of the page alone (no design counterpart)
//   outerStyle                    style of the outermost box (the framework wrapper's, if any)
//   iconBox                       an icon drawn in a span that holds its size
//   bgImage                       an image drawn as a div's background
//   pageClass                     classes of the element
//   styleInSheet                  the class whose rule holds its style instead of inline
// and the page model's pageCss: rules of the page's stylesheet.

const px = (value) => parseFloat(value);
const isPx = (value) => typeof value === 'string' && /^-?\d+(\.\d+)?px$/.test(value);

// The four sides of a padding or margin shorthand, in pixels; null when not all in pixels.
function sides(value) {
  const parts = String(value || '0').trim().split(/\s+/);
  if (!parts.every((p) => p === '0' || isPx(p))) return null;
  const v = parts.map((p) => px(p) || 0);
  if (v.length === 1) return [v[0], v[0], v[0], v[0]];
  if (v.length === 2) return [v[0], v[1], v[0], v[1]];
  if (v.length === 3) return [v[0], v[1], v[2], v[1]];
  return v;
}

// The border widths of the four sides as the style writes them; null when unreadable.
function borderWidths(style) {
  const width = (b) => {
    if (b === undefined) return undefined;
    if (b === '0' || b === 'none' || b === '0px') return 0;
    const m = /^(\d+(\.\d+)?)px\b/.exec(b);
    return m ? px(m[1]) : null;
  };
  const all = width(style.border) ?? 0;
  const out = ['top', 'right', 'bottom', 'left'].map((s) => width(style['border-' + s]) ?? all);
  return out.some((w) => w === null) || all === null ? null : out;
}

function hexChannels(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

function hsl([r, g, b]) {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    h = max === R ? (G - B) / d + (G < B ? 6 : 0) : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
    h *= 60;
  }
  const f = (v) => +v.toFixed(3);
  return `hsl(${f(h)}, ${f(s * 100)}%, ${f(l * 100)}%)`;
}

const NAMED = { '#ffffff': 'white', '#000000': 'black' };

// One colour as another developer writes it.
function colourWritten(hex, r) {
  const lower = hex.toLowerCase();
  const ways = [() => `rgb(${hexChannels(lower).join(', ')})`, () => hsl(hexChannels(lower))];
  if (NAMED[lower]) ways.push(() => NAMED[lower]);
  if (lower[1] === lower[2] && lower[3] === lower[4] && lower[5] === lower[6]) {
    ways.push(() => '#' + lower[1] + lower[3] + lower[5]);
  }
  return r.pick(ways)();
}

const COLOUR_KEYS = ['color', 'background-color', 'border', 'border-top', 'border-right',
  'border-bottom', 'border-left'];
const LENGTH_KEYS = ['font-size', 'padding', 'margin', 'gap', 'width', 'height', 'min-width',
  'max-width', 'letter-spacing', 'border-radius', 'top', 'left', 'margin-left', 'margin-top'];

function flexDirection(n) {
  const display = (n.pageStyle || {}).display || n.style.display;
  if (display !== 'flex') return null;
  return n.style['flex-direction'] || 'row';
}

function alignItems(n) {
  return (n.pageStyle || {})['align-items'] || n.style['align-items'] || 'stretch';
}

export function pageHabits(design, page, seed, truth, { rng, walk }) {
  const stream = (salt) => rng(seed * 9973 + salt * 7907 + 17);
  const designOf = new Map();
  walk(design, (n) => designOf.set(n.mark, n));
  const added = new Set(truth.extra);
  const planted = (n) => truth.planted[n.mark] || [];
  const touched = (n) => planted(n).length > 0 || added.has(n.mark);
  // An element whose children are the design's, none of them planted on or added: spacing and
  // layout habits on it move nothing a difference was planted on.
  const intact = (n) => {
    const d = designOf.get(n.mark);
    if (!d || touched(n) || n.noMark) return false;
    if (d.children.length !== n.children.length) return false;
    return n.children.every((c, i) => !c.gone && c.mark === d.children[i].mark && !touched(c));
  };
  const parents = new Map();
  const indexParents = () => walk(page, (n, p) => parents.set(n, p));
  indexParents();
  page.pageCss = [];

  // Lists: a run of list rows (or of footer links) is a <ul> whose bullets are reset.
  const lists = stream(1);
  walk(page, (n) => {
    if (!intact(n) || flexDirection(n) !== 'column' || !['stretch', 'normal'].includes(alignItems(n))) {
      return;
    }
    const kinds = ['list-row', 'footer-link'];
    const at = n.children.findIndex((c) => kinds.includes(c.construct));
    if (at < 0) return;
    let end = at;
    while (end < n.children.length && n.children[end].construct === n.children[at].construct) end++;
    if (end - at < 2 || !lists.chance(0.5)) return;
    const items = n.children.slice(at, end).map((c) => {
      if (c.construct === 'list-row') {
        c.pageTag = 'li';
        return c;
      }
      c.style.display = 'block';
      return { tag: 'li', style: {}, children: [c], noMark: true };
    });
    const ul = { tag: 'ul', noMark: true, children: items, style: { 'list-style': 'none',
      margin: '0', padding: '0', display: 'flex', 'flex-direction': 'column',
      gap: n.style.gap || '0' } };
    n.children.splice(at, end - at, ul);
  });
  indexParents();

  // Dividers: a section's one-sided rule as an <hr> or a 1px div beside it, or any element's as
  // an inset shadow (its padding grows by the rule so its box stays).
  const dividers = stream(2);
  const ruled = [];
  walk(page, (n) => {
    if (!touched(n) && !n.noMark && !n.wrap && !['td', 'th'].includes(n.tag)) ruled.push(n);
  });
  ruled.forEach((n) => {
    for (const [key, side] of [['border-bottom', 'bottom'], ['border-top', 'top']]) {
      const m = /^1px solid (#[0-9a-f]{6})$/i.exec(n.style[key] || '');
      if (!m || !dividers.chance(0.5)) continue;
      const parent = parents.get(n);
      const asSibling = parent === page && dividers.chance(0.6);
      if (asSibling) {
        const rule = dividers.chance(0.5)
          ? { tag: 'hr', style: { margin: '0', border: '0', height: '1px', 'background-color': m[1] } }
          : { tag: 'div', style: { height: '1px', 'background-color': m[1], 'flex-shrink': '0' } };
        Object.assign(rule, { children: [], noMark: true });
        const at = parent.children.indexOf(n);
        parent.children.splice(side === 'bottom' ? at + 1 : at, 0, rule);
        delete n.style[key];
        return;
      }
      const pad = sides(n.style.padding);
      if (!pad || n.style['box-shadow'] || n.style['padding-' + side]) continue;
      delete n.style[key];
      n.style['padding-' + side] = pad[side === 'top' ? 0 : 2] + 1 + 'px';
      n.style['box-shadow'] = `inset 0 ${side === 'top' ? 1 : -1}px 0 ${m[1]}`;
      return;
    }
  });
  indexParents();

  // A section's padding, gap and alignment held by a container inside it.
  const containers = stream(3);
  for (const n of [...page.children]) {
    if (!intact(n) || !flexDirection(n) || !n.style.padding ||
      Object.keys(n.style).some((k) => k.startsWith('padding-')) || !containers.chance(0.3)) {
      continue;
    }
    const keep = ['flex-direction', 'gap', 'align-items', 'justify-content', 'flex-wrap', 'padding'];
    const inner = { tag: 'div', noMark: true, children: n.children,
      style: { display: 'flex', 'flex-direction': flexDirection(n) } };
    for (const key of keep) {
      const value = (n.pageStyle || {})[key] ?? n.style[key];
      if (value !== undefined) inner.style[key] = value;
      if (key !== 'flex-direction') delete n.style[key];
      if (n.pageStyle) delete n.pageStyle[key];
    }
    n.style['flex-direction'] = 'column';
    n.children = [inner];
  }
  indexParents();

  // Rows as a grid of content-sized columns, or as inline blocks.
  const rows = stream(4);
  const JUSTIFY = { 'flex-start': 'start', 'flex-end': 'end', center: 'center',
    'space-between': 'space-between' };
  const ALIGN = { 'flex-start': 'start', 'flex-end': 'end', center: 'center', stretch: 'stretch' };
  walk(page, (n) => {
    if (!intact(n) || flexDirection(n) !== 'row' || n.style['flex-wrap'] || n.children.length < 2) {
      return;
    }
    if (n.children.some((c) => c.style['flex-grow'] || c.style.flex || c.style.position === 'absolute' ||
      c.style.margin || c.style['margin-left'])) {
      return;
    }
    const justify = n.style['justify-content'] || 'flex-start';
    const align = alignItems(n);
    const same = n.children.every((c) => c.construct === n.children[0].construct) &&
      ['nav-link', 'page-button', 'tab'].includes(n.children[0].construct);
    const roll = rows.next();
    if (same && roll < 0.3 && ['flex-start', 'center', 'flex-end'].includes(justify)) {
      const gap = px(n.style.gap || '0');
      n.style = { ...n.style, display: 'block', 'font-size': '0', 'white-space': 'nowrap',
        'text-align': { 'flex-start': 'left', center: 'center', 'flex-end': 'right' }[justify] };
      for (const key of ['flex-direction', 'gap', 'align-items', 'justify-content']) delete n.style[key];
      n.children.forEach((c, i) => {
        c.style.display = c.style.display === 'flex' ? 'inline-flex' : 'inline-block';
        c.style['vertical-align'] = 'top';
        if (i && gap) c.outerStyle = { ...(c.outerStyle || {}), 'margin-left': gap + 'px' };
      });
      n.habitLayout = true;
    } else if (roll < 0.25 && JUSTIFY[justify] && ALIGN[align]) {
      n.style = { ...n.style, display: 'grid', 'grid-auto-flow': 'column',
        'grid-auto-columns': 'max-content', 'justify-content': JUSTIFY[justify],
        'align-items': ALIGN[align] };
      delete n.style['flex-direction'];
      n.habitLayout = true;
    }
  });

  // Margins on the children instead of the container's gap.
  const margins = stream(5);
  walk(page, (n) => {
    const dir = flexDirection(n);
    if (!dir || n.habitLayout || !(intact(n) || n.noMark) || n.style['flex-wrap'] ||
      !isPx(n.style.gap) || !px(n.style.gap) || n.children.length < 2) {
      return;
    }
    if (n.children.some((c) => c.style.position === 'absolute' || c.style.margin ||
      Object.keys(c.style).some((k) => k.startsWith('margin-')) || c.outerStyle)) {
      return;
    }
    if (!margins.chance(0.3)) return;
    const key = dir === 'row' ? 'margin-left' : 'margin-top';
    n.children.forEach((c, i) => { if (i) c.outerStyle = { [key]: n.style.gap }; });
    delete n.style.gap;
  });

  // Buttons written as links.
  const links = stream(6);
  walk(page, (n) => {
    if (n.tag !== 'button' || !['button', 'button-secondary'].includes(n.construct)) return;
    if (!links.chance(0.3)) return;
    n.pageTag = 'a';
    n.pageAttrs = { href: '#' };
    if (!n.style['text-decoration']) n.style['text-decoration'] = 'none';
  });

  // Icons drawn inside a span that holds their size; images as a div's background.
  const media = stream(7);
  walk(page, (n) => {
    if (n.svg && isPx(n.style.width) && media.chance(0.3)) n.iconBox = true;
    if (n.img !== undefined && n.tag === 'img' && media.chance(0.3)) n.bgImage = true;
  });

  // Centred by a transform: the item starts at the left and moves half its parent's width.
  const centring = stream(8);
  walk(page, (n) => {
    if (!intact(n) || flexDirection(n) !== 'column' || alignItems(n) !== 'center') return;
    for (const c of n.children) {
      if (c.wrap || c.outerStyle || c.style.position || c.style.margin || !centring.chance(0.3)) {
        continue;
      }
      Object.assign(c.style, { 'align-self': 'flex-start', position: 'relative', left: '50%',
        transform: 'translateX(-50%)' });
    }
  });

  // Capitals typed in lower case and shown by a transform.
  walk(page, (n) => {
    if (n.style['text-transform'] !== 'uppercase' || !n.text || planted(n).includes('text')) return;
    if (n.text.toUpperCase() === (designOf.get(n.mark) || {}).text?.toUpperCase()) {
      n.pageText = n.text.toLowerCase();
    }
  });

  // A transparent border that reserves the space its padding gave up.
  const reserve = stream(9);
  walk(page, (n) => {
    if (touched(n) || n.noMark || !['0', undefined].includes(n.style.border)) return;
    if (Object.keys(n.style).some((k) => (k.startsWith('border-') && k !== 'border-radius') ||
      k.startsWith('padding-'))) {
      return;
    }
    const pad = sides(n.style.padding);
    if (!pad || Math.min(...pad) < 2 || !reserve.chance(0.25)) return;
    n.style.border = '1px solid transparent';
    n.style.padding = pad.map((v) => v - 1 + 'px').join(' ');
  });

  // Content-box sizing: the width and height written are those inside padding and border.
  const boxes = stream(10);
  walk(page, (n) => {
    // Only where the padding is written: a button's own padding hides inside its border box.
    if (touched(n) || n.noMark || n.iconBox || !n.style.padding ||
      !(isPx(n.style.width) || isPx(n.style.height))) {
      return;
    }
    const pad = sides(n.style.padding);
    const border = borderWidths(n.style);
    if (!pad || !border || n.style['min-width'] ||
      Object.keys(n.style).some((k) => k.startsWith('padding-')) || !boxes.chance(0.25)) {
      return;
    }
    if (isPx(n.style.width)) n.style.width = px(n.style.width) - pad[1] - pad[3] - border[1] - border[3] + 'px';
    if (isPx(n.style.height)) n.style.height = px(n.style.height) - pad[0] - pad[2] - border[0] - border[2] + 'px';
    n.style['box-sizing'] = 'content-box';
  });

  // Values written in other words: colours, weights, line heights, units.
  const words = stream(11);
  walk(page, (n) => {
    if (words.chance(0.3)) {
      for (const key of COLOUR_KEYS) {
        if (n.style[key]) n.style[key] = n.style[key].replace(/#[0-9a-f]{6}\b/gi, (hex) => colourWritten(hex, words));
      }
    }
    if (words.chance(0.5) && ['700', '400'].includes(n.style['font-weight'])) {
      n.style['font-weight'] = n.style['font-weight'] === '700' ? 'bold' : 'normal';
    }
    if (n.text !== undefined && !n.runs && !n.children.length && words.chance(0.3)) {
      const lh = n.style['line-height'];
      if (!lh) n.style['line-height'] = 'normal';
      else if (isPx(lh) && isPx(n.style['font-size'])) {
        // Rounded up: an engine that truncates the product to whole pixels keeps the line.
        n.style['line-height'] = String(Math.ceil((px(lh) / px(n.style['font-size'])) * 1e5) / 1e5);
      }
    }
    if (words.chance(0.3)) {
      const fontSize = isPx(n.style['font-size']) ? px(n.style['font-size']) : 0;
      for (const key of LENGTH_KEYS) {
        if (!n.style[key]) continue;
        const em = fontSize && ['padding', 'letter-spacing'].includes(key) && words.chance(0.5);
        n.style[key] = n.style[key].replace(/(-?\d+(\.\d+)?)px\b/g, (all, v) =>
          em ? +(v / fontSize).toFixed(5) + 'em' : +(v / 16).toFixed(5) + 'rem');
      }
    }
  });

  // The browser's margins of headings and paragraphs reset by a class rule.
  const sheet = stream(12);
  if (sheet.chance(0.5)) {
    const name = sheet.pick(['m-0', 'reset', 'prose-reset']);
    page.pageCss.push(`.${name} { margin: 0; }`);
    walk(page, (n) => {
      if (['h1', 'h2', 'h3', 'h4', 'p'].includes(n.tag) && n.style.margin === '0') {
        delete n.style.margin;
        n.pageClass = [name];
      }
    });
  }
  // Part of the page styled by a class stylesheet rather than inline.
  const classes = stream(13);
  const part = classes.next() * 0.5;
  let unnamed = 0;
  walk(page, (n) => {
    if (n === page || classes.next() >= part) return;
    n.styleInSheet = 'c-' + (n.mark || 'w' + ++unnamed);
    n.pageClass = [...(n.pageClass || []), n.styleInSheet];
  });
}
