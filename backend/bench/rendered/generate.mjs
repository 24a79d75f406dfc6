// Writes labelled page pairs for the rendered benchmark: for every seed a design page (what the
// designer drew), a built page (the same page with differences planted and the habits of real
// builds: wrapper elements, font stacks, percentage radii, explicit stretch) and the truth about
// the planted differences. The pages are rendered and read afterwards by render_pairs.
//
//   node generate.mjs --out DIR [--seed S] [--count N] [--without-more-sections]
//                     [--without-page-habits] [--without-app-sections]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { APP_SECTIONS } from './app_sections.mjs';
import { MORE_SECTIONS } from './more_sections.mjs';
import { pageHabits } from './page_habits.mjs';

function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const r = {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
  return r;
}

const WORDS = ('design build faster teams launch product simple pricing secure cloud data insight ' +
  'modern workflow connect growth support learn start today trusted thousands companies your new ' +
  'way ship features customers love free trial contact sales about blog careers privacy terms ' +
  'analytics reports every detail matters plan team invoices billing settings profile members ' +
  'projects tasks review approve export import archive notes schedule').split(' ');
const NAMES = ['Ava Chen', 'Liam Ortiz', 'Noah Patel', 'Mia Rossi', 'Zoe Kim', 'Omar Haddad',
  'Ella Novak', 'Lucas Berg', 'Ines Duarte', 'Kai Müller'];
const ACCENTS = ['#4f46e5', '#2563eb', '#0d9488', '#db2777', '#ea580c', '#7c3aed', '#16a34a'];
const TONES = [['#ecfdf5', '#047857'], ['#eff6ff', '#1d4ed8'], ['#fef3c7', '#b45309'],
  ['#fee2e2', '#b91c1c'], ['#f3f4f6', '#374151']];

// ---- The page model ---------------------------------------------------------------------------

let nextMark = 0;
function el(tag, style, children = [], extra = {}) {
  return { tag, style: { ...style }, children, mark: 'k' + ++nextMark, ...extra };
}
function txt(tag, text, style, construct, extra = {}) {
  return el(tag, style, [], { text, construct, ...extra });
}

function words(r, lo, hi) {
  const n = r.int(lo, hi);
  const out = [];
  for (let i = 0; i < n; i++) out.push(r.pick(WORDS));
  const s = out.join(' ');
  return s.charAt(0).toUpperCase() + s.slice(1);
}

const ICON_PATHS = ['M4 12h16M12 4v16', 'M5 12l5 5L20 7', 'M6 6l12 12M18 6L6 18',
  'M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0', 'M4 6h16M4 12h16M4 18h16', 'M12 3l9 18H3z'];
function icon(r, size, colour, construct = 'icon') {
  return el('svg', { width: size + 'px', height: size + 'px', 'flex-shrink': '0' }, [], {
    construct, svg: { path: r.pick(ICON_PATHS), colour }, size: true,
  });
}
function avatar(r, size) {
  const hue = r.int(0, 359);
  return el('img', { width: size + 'px', height: size + 'px', 'border-radius': '50%',
    'object-fit': 'cover', 'flex-shrink': '0' }, [], { construct: 'avatar', img: hue, size: true });
}
function button(r, label, kind, accent) {
  const base = { display: 'inline-flex', 'align-items': 'center', 'justify-content': 'center',
    padding: '10px 18px', 'border-radius': '8px', 'font-size': '14px', 'line-height': '20px',
    'font-weight': '600' };
  const style = kind === 'primary'
    ? { ...base, 'background-color': accent, color: '#ffffff', border: '0' }
    : { ...base, 'background-color': '#ffffff', color: '#111827', border: '1px solid #d1d5db' };
  return txt('button', label, style, kind === 'primary' ? 'button' : 'button-secondary',
    { paddable: true });
}
function badge(r, label) {
  const [bg, fg] = r.pick(TONES);
  return txt('span', label, { display: 'inline-flex', padding: '2px 10px',
    'border-radius': r.pick(['9999px', '12px']), 'background-color': bg, color: fg,
    'font-size': '12px', 'line-height': '18px', 'font-weight': '500' }, 'badge', { paddable: true });
}
function row(style, children, construct = 'row', extra = {}) {
  return el('div', { display: 'flex', 'flex-direction': 'row', ...style }, children,
    { construct, flex: true, ...extra });
}
function column(style, children, construct = 'column', extra = {}) {
  return el('div', { display: 'flex', 'flex-direction': 'column', ...style }, children,
    { construct, flex: true, ...extra });
}
function toggle(r, on, accent) {
  const knob = el('span', { width: '20px', height: '20px', 'border-radius': '50%',
    'background-color': '#ffffff', 'box-shadow': '0 1px 2px rgba(0, 0, 0, 0.2)' }, [],
  { construct: 'toggle-knob' });
  return el('button', { display: 'flex', 'align-items': 'center',
    'justify-content': on ? 'flex-end' : 'flex-start', width: '44px', height: '24px',
    padding: '2px', border: '0', 'border-radius': '9999px',
    'background-color': on ? accent : '#d1d5db' }, [knob],
  { construct: 'toggle', size: true, attrs: { role: 'switch', 'aria-checked': String(on) } });
}
function checkbox(r, on, accent) {
  const box = el('span', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
    width: '18px', height: '18px', 'border-radius': '4px',
    border: on ? '1px solid ' + accent : '1px solid #9ca3af',
    'background-color': on ? accent : '#ffffff', 'flex-shrink': '0' },
  on ? [icon(r, 12, '#ffffff', 'check-mark')] : [], { construct: 'checkbox' });
  return box;
}
function input(r, placeholder, height = 40) {
  return el('input', { height: height + 'px', padding: '0 12px', border: '1px solid #d1d5db',
    'border-radius': '6px', 'font-size': '14px', 'background-color': '#ffffff', color: '#111827',
    'font-family': 'inherit' }, [], { construct: 'input', placeholder, size: true,
    attrs: { type: 'text', placeholder } });
}

// ---- Sections of app and marketing pages --------------------------------------------------------

function navbar(r, accent) {
  const links = [];
  const n = r.int(3, 5);
  const names = ['Product', 'Pricing', 'Docs', 'Blog', 'Customers', 'Company'];
  for (let i = 0; i < n; i++) {
    const active = i === 0;
    links.push(txt('a', names.splice(r.int(0, names.length - 1), 1)[0],
      { padding: '8px 12px', 'font-size': '14px', 'line-height': '20px', 'font-weight': '500',
        color: active ? accent : '#4b5563', 'text-decoration': 'none', 'border-radius': '6px' },
      'nav-link', { attrs: { href: '#' } }));
  }
  const logo = row({ 'align-items': 'center', gap: '8px' },
    [icon(r, 28, accent, 'logo'), txt('span', r.pick(['Corva', 'Nimbus', 'Flowly', 'Brightly']),
      { 'font-size': '18px', 'line-height': '24px', 'font-weight': '700' }, 'logo-text')], 'logo');
  const right = row({ 'align-items': 'center', gap: '12px' }, [
    el('button', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
      width: '36px', height: '36px', border: '1px solid #e5e7eb', 'border-radius': '8px',
      'background-color': '#ffffff' }, [icon(r, 18, '#374151')], { construct: 'icon-button', size: true }),
    avatar(r, 32),
    button(r, r.pick(['Sign up', 'Get started', 'Start free']), 'primary', accent),
  ], 'nav-actions');
  return el('header', { display: 'flex', 'align-items': 'center', 'justify-content': 'space-between',
    padding: '14px 32px', 'border-bottom': '1px solid #e5e7eb', 'background-color': '#ffffff' },
  [logo, row({ gap: '4px', 'align-items': 'center' }, links, 'nav-links'), right],
  { construct: 'nav-bar', flex: true, alignable: ['justify-content', 'flex-start'] });
}

function hero(r, accent) {
  const kids = [];
  if (r.chance(0.6)) kids.push(badge(r, r.pick(['New', 'Beta', 'v2.0 is out'])));
  kids.push(txt('h1', words(r, 4, 7), { margin: '0', 'font-size': '44px', 'line-height': '52px',
    'font-weight': '700', 'letter-spacing': '-0.5px', 'text-align': 'center', 'max-width': '760px' },
  'heading'));
  kids.push(txt('p', words(r, 14, 24) + '.', { margin: '0', 'font-size': '18px',
    'line-height': '28px', color: '#4b5563', 'text-align': 'center', 'max-width': '620px' },
  'paragraph'));
  kids.push(row({ gap: '12px', 'justify-content': 'center' }, [
    button(r, r.pick(['Get started', 'Try it free', 'Book a demo']), 'primary', accent),
    button(r, r.pick(['Learn more', 'Contact sales', 'See pricing']), 'secondary', accent),
  ], 'button-row', { alignable: ['justify-content', 'flex-start'] }));
  if (r.chance(0.5)) {
    kids.push(el('img', { width: '720px', height: '300px', 'border-radius': '12px',
      'object-fit': 'cover' }, [], { construct: 'image', img: r.int(0, 359), size: true }));
  }
  return column({ 'align-items': 'center', gap: '20px', padding: '64px 32px' }, kids, 'hero',
    { alignable: ['align-items', 'flex-start'] });
}

function card(r, kids, extra = {}) {
  return column({ gap: '12px', padding: '24px', 'background-color': '#ffffff',
    border: '1px solid #e5e7eb', 'border-radius': '12px',
    'box-shadow': r.pick(['0 1px 3px rgba(0, 0, 0, 0.1)', '0 4px 12px rgba(15, 23, 42, 0.08)']),
    width: extra.width || 'auto' }, kids, 'card', { paddable: true, size: !!extra.width, ...extra });
}

function features(r, accent) {
  const cards = [];
  const n = r.pick([3, 4, 6]);
  for (let i = 0; i < n; i++) {
    const tile = el('div', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
      width: '40px', height: '40px', 'border-radius': '8px', 'background-color': '#eef2ff' },
    [icon(r, 20, accent)], { construct: 'icon-tile', size: true });
    cards.push(card(r, [tile,
      txt('h3', words(r, 2, 4), { margin: '0', 'font-size': '18px', 'line-height': '26px',
        'font-weight': '600' }, 'card-title'),
      txt('p', words(r, 10, 18) + '.', { margin: '0', 'font-size': '14px', 'line-height': '20px',
        color: '#6b7280' }, 'card-text'),
    ], { width: '352px' }));
  }
  return column({ gap: '24px', padding: '48px 64px', 'background-color': '#f9fafb' }, [
    txt('h2', words(r, 3, 5), { margin: '0', 'font-size': '30px', 'line-height': '38px',
      'font-weight': '700' }, 'heading'),
    row({ 'flex-wrap': 'wrap', gap: '24px' }, cards, 'card-grid'),
  ], 'features');
}

function table(r, accent) {
  const cell = (kids, style = {}) => el('td', { padding: '12px 16px',
    'border-bottom': '1px solid #e5e7eb', ...style }, kids, { construct: 'table-cell' });
  const head = el('tr', {}, ['Name', 'Status', 'Amount', ''].map((h) => el('th', {
    padding: '10px 16px', 'text-align': h === 'Amount' ? 'right' : 'left', 'font-size': '12px',
    'line-height': '16px', 'font-weight': '600', color: '#6b7280', 'text-transform': 'uppercase',
    'letter-spacing': '0.5px', 'border-bottom': '1px solid #e5e7eb',
    'background-color': '#f9fafb' }, h ? [] : [], { text: h || undefined, construct: 'table-head' })),
  { construct: 'table-row' });
  const rows = [head];
  const n = r.int(3, 6);
  for (let i = 0; i < n; i++) {
    const name = r.pick(NAMES);
    rows.push(el('tr', {}, [
      cell([row({ 'align-items': 'center', gap: '10px' }, [avatar(r, 28),
        txt('span', name, { 'font-size': '14px', 'line-height': '20px', 'font-weight': '500' },
          'cell-text')], 'cell-content')]),
      cell([badge(r, r.pick(['Paid', 'Pending', 'Overdue', 'Draft']))]),
      el('td', { padding: '12px 16px', 'border-bottom': '1px solid #e5e7eb', 'text-align': 'right',
        'font-size': '14px', 'line-height': '20px', color: '#111827' }, [],
      { text: '$' + r.int(10, 9999) + '.00', construct: 'table-cell' }),
      cell([el('button', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
        width: '32px', height: '32px', border: '0', 'border-radius': '6px',
        'background-color': 'transparent' }, [icon(r, 16, '#6b7280')],
      { construct: 'icon-button', size: true })], { width: '64px' }),
    ], { construct: 'table-row' }));
  }
  const t = el('table', { width: '100%', 'border-collapse': 'collapse' },
    [el('tbody', {}, rows, { construct: 'table-body' })], { construct: 'table' });
  return column({ padding: '32px 64px', gap: '16px' }, [
    row({ 'justify-content': 'space-between', 'align-items': 'center' }, [
      txt('h2', r.pick(['Invoices', 'Members', 'Orders', 'Payments']), { margin: '0',
        'font-size': '20px', 'line-height': '28px', 'font-weight': '600' }, 'heading'),
      input(r, r.pick(['Search…', 'Filter by name', 'Search invoices']), 36),
    ], 'toolbar'),
    el('div', { border: '1px solid #e5e7eb', 'border-radius': '12px', overflow: 'hidden' }, [t],
      { construct: 'table-card' }),
  ], 'table-section');
}

function form(r, accent) {
  const fields = [];
  const n = r.int(2, 4);
  for (let i = 0; i < n; i++) {
    const label = r.pick(['Full name', 'Email address', 'Company', 'Website', 'Phone']);
    fields.push(column({ gap: '6px' }, [
      txt('label', label, { 'font-size': '14px', 'line-height': '20px', 'font-weight': '500',
        color: '#374151' }, 'label'),
      input(r, r.pick(['Jane Doe', 'you@example.com', 'Acme Inc.', 'https://', '+1 555 0100'])),
    ], 'form-field'));
  }
  if (r.chance(0.5)) {
    fields.push(el('textarea', { height: '96px', padding: '10px 12px', border: '1px solid #d1d5db',
      'border-radius': '6px', 'font-size': '14px', 'line-height': '20px', 'font-family': 'inherit',
      resize: 'none' }, [], { construct: 'textarea', placeholder: 'Tell us about your project',
      attrs: { placeholder: 'Tell us about your project' }, size: true }));
  }
  const toggles = [];
  for (let i = 0; i < r.int(1, 3); i++) {
    toggles.push(row({ 'justify-content': 'space-between', 'align-items': 'center' }, [
      txt('span', words(r, 2, 4), { 'font-size': '14px', 'line-height': '20px' }, 'setting-label'),
      toggle(r, r.chance(0.5), accent),
    ], 'setting-row'));
  }
  const checks = [];
  for (let i = 0; i < r.int(1, 3); i++) {
    checks.push(row({ gap: '8px', 'align-items': 'center' }, [checkbox(r, r.chance(0.5), accent),
      txt('span', words(r, 3, 5), { 'font-size': '14px', 'line-height': '20px',
        color: '#374151' }, 'checkbox-label')], 'checkbox-row'));
  }
  return column({ padding: '32px 64px', 'align-items': 'flex-start' }, [
    card(r, [
      txt('h2', r.pick(['Profile', 'Settings', 'Contact us', 'Account']), { margin: '0',
        'font-size': '20px', 'line-height': '28px', 'font-weight': '600' }, 'heading'),
      ...fields, ...toggles, ...checks,
      row({ gap: '12px', 'justify-content': 'flex-end' }, [button(r, 'Cancel', 'secondary', accent),
        button(r, 'Save changes', 'primary', accent)], 'button-row',
      { alignable: ['justify-content', 'flex-start'] }),
    ], { width: '560px' }),
  ], 'form-section');
}

function tabs(r, accent) {
  const names = ['Overview', 'Activity', 'Settings', 'Billing', 'Members'].slice(0, r.int(3, 5));
  const tabEls = names.map((name, i) => txt('button', name, { padding: '10px 16px',
    'font-size': '14px', 'line-height': '20px', 'font-weight': '500', border: '0',
    'border-bottom': i === 0 ? '2px solid ' + accent : '2px solid transparent',
    'background-color': 'transparent', color: i === 0 ? accent : '#6b7280' }, 'tab'));
  const stats = [];
  for (let i = 0; i < r.int(2, 4); i++) {
    stats.push(card(r, [
      txt('span', r.pick(['Revenue', 'Active users', 'Churn', 'Orders']), { 'font-size': '13px',
        'line-height': '18px', color: '#6b7280' }, 'stat-label'),
      txt('span', r.int(1, 99) + '.' + r.int(0, 9) + 'k', { 'font-size': '28px',
        'line-height': '36px', 'font-weight': '700' }, 'stat-value'),
      row({ 'align-items': 'center', gap: '6px' }, [badge(r, '+' + r.int(1, 30) + '%'),
        txt('span', 'vs last month', { 'font-size': '12px', 'line-height': '16px',
          color: '#9ca3af' }, 'stat-note')], 'stat-delta'),
    ], { width: '260px' }));
  }
  return column({ padding: '24px 64px', gap: '24px' }, [
    row({ 'border-bottom': '1px solid #e5e7eb', gap: '8px' }, tabEls, 'tab-bar'),
    row({ gap: '20px', 'flex-wrap': 'wrap' }, stats, 'stat-grid'),
  ], 'tabs-section');
}

function pricing(r, accent) {
  const plans = ['Starter', 'Pro', 'Enterprise'].map((name, i) => {
    const items = [];
    for (let k = 0; k < r.int(2, 4); k++) {
      items.push(row({ gap: '8px', 'align-items': 'center' }, [icon(r, 16, accent, 'check-icon'),
        txt('span', words(r, 2, 4), { 'font-size': '14px', 'line-height': '20px',
          color: '#374151' }, 'list-item')], 'list-row'));
    }
    const head = [txt('h3', name, { margin: '0', 'font-size': '18px', 'line-height': '26px',
      'font-weight': '600' }, 'card-title')];
    if (i === 1) head.push(badge(r, 'Popular'));
    const c = card(r, [
      row({ 'justify-content': 'space-between', 'align-items': 'center' }, head, 'card-head'),
      txt('span', '$' + [9, 29, 99][i], { 'font-size': '36px', 'line-height': '44px',
        'font-weight': '700' }, 'price'),
      ...items,
      button(r, i === 2 ? 'Contact sales' : 'Choose plan', i === 1 ? 'primary' : 'secondary',
        accent),
    ], { width: '320px' });
    if (i === 1) c.style.border = '2px solid ' + accent;
    return c;
  });
  return column({ padding: '48px 64px', gap: '24px', 'align-items': 'center' }, [
    txt('h2', 'Simple pricing', { margin: '0', 'font-size': '30px', 'line-height': '38px',
      'font-weight': '700' }, 'heading'),
    row({ gap: '24px', 'align-items': 'flex-start' }, plans, 'card-grid',
      { alignable: ['align-items', 'flex-end'] }),
  ], 'pricing');
}

function alert(r, accent) {
  return row({ 'align-items': 'center', gap: '12px', padding: '12px 16px', margin: '16px 64px',
    'background-color': '#fffbeb', 'border-left': '4px solid #f59e0b', 'border-radius': '4px' }, [
    icon(r, 20, '#b45309'),
    txt('p', words(r, 6, 12) + '.', { margin: '0', 'font-size': '14px', 'line-height': '20px',
      color: '#92400e', 'flex-grow': '1' }, 'alert-text'),
    el('button', { display: 'flex', width: '28px', height: '28px', 'align-items': 'center',
      'justify-content': 'center', border: '0', 'background-color': 'transparent' },
    [icon(r, 14, '#92400e')], { construct: 'icon-button', size: true }),
  ], 'alert', { paddable: true });
}

function testimonial(r) {
  return column({ padding: '48px 64px', 'align-items': 'center' }, [
    card(r, [
      txt('p', '“' + words(r, 12, 20) + '.”', { margin: '0', 'font-size': '18px',
        'line-height': '28px', 'font-style': 'italic' }, 'quote'),
      row({ gap: '12px', 'align-items': 'center' }, [avatar(r, 40), column({ gap: '2px' }, [
        txt('span', r.pick(NAMES), { 'font-size': '14px', 'line-height': '20px',
          'font-weight': '600' }, 'person-name'),
        txt('span', r.pick(['CTO, Acme', 'Designer at Nimbus', 'Head of Growth']), {
          'font-size': '13px', 'line-height': '18px', color: '#6b7280' }, 'person-role'),
      ], 'person')], 'person-row'),
    ], { width: '640px' }),
  ], 'testimonial');
}

function pagination(r, accent) {
  const pages = [];
  for (let i = 1; i <= r.int(3, 6); i++) {
    pages.push(txt('button', String(i), { display: 'flex', 'align-items': 'center',
      'justify-content': 'center', width: '36px', height: '36px', 'font-size': '14px',
      'line-height': '20px', 'border-radius': '6px',
      border: i === 1 ? '1px solid ' + accent : '1px solid #e5e7eb',
      'background-color': i === 1 ? accent : '#ffffff', color: i === 1 ? '#ffffff' : '#374151' },
    'page-button', { size: true }));
  }
  return row({ gap: '8px', padding: '16px 64px', 'justify-content': 'center' }, pages, 'pagination',
    { alignable: ['justify-content', 'flex-start'] });
}

function footer(r) {
  const cols = [];
  for (let i = 0; i < r.int(2, 4); i++) {
    const links = [txt('h4', r.pick(['Product', 'Company', 'Resources', 'Legal']), { margin: '0',
      'font-size': '14px', 'line-height': '20px', 'font-weight': '600' }, 'footer-title')];
    for (let k = 0; k < r.int(2, 4); k++) {
      links.push(txt('a', words(r, 1, 2), { 'font-size': '14px', 'line-height': '20px',
        color: '#6b7280', 'text-decoration': r.chance(0.3) ? 'underline' : 'none' }, 'footer-link',
      { attrs: { href: '#' } }));
    }
    cols.push(column({ gap: '8px', width: '200px' }, links, 'footer-column'));
  }
  return el('footer', { display: 'flex', 'flex-direction': 'column', gap: '24px',
    padding: '40px 64px', 'border-top': '1px solid #e5e7eb' }, [
    row({ gap: '32px' }, cols, 'footer-columns'),
    txt('small', '© 2026 ' + words(r, 1, 1) + ' Inc. All rights reserved.', { 'font-size': '12px',
      'line-height': '16px', color: '#9ca3af' }, 'fine-print'),
  ], { construct: 'footer', flex: true });
}

const SECTIONS = [hero, features, table, form, tabs, pricing, alert, testimonial, pagination];

function makePage(r) {
  const accent = r.pick(ACCENTS);
  const kids = [navbar(r, accent)];
  const count = r.int(2, 4);
  const pool = [...SECTIONS];
  for (let i = 0; i < count; i++) kids.push(pool.splice(r.int(0, pool.length - 1), 1)[0](r, accent));
  kids.push(footer(r));
  return el('main', { display: 'flex', 'flex-direction': 'column' }, kids,
    { construct: 'page', accent });
}

// ---- Planting differences ---------------------------------------------------------------------

function walk(node, visit, parent = null) {
  visit(node, parent);
  for (const c of node.children) walk(c, visit, node);
}
function clone(node) {
  return JSON.parse(JSON.stringify(node));
}
function marksUnder(node) {
  const out = [];
  walk(node, (n) => out.push(n.mark));
  return out;
}
function px(value) {
  return parseFloat(value);
}
function shade(hex, r, near) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  if (!near) {
    const other = r.pick(['#dc2626', '#059669', '#111827', '#f59e0b', '#6366f1', '#ffffff']);
    return other.toLowerCase() === hex.toLowerCase() ? '#0ea5e9' : other;
  }
  const k = r.int(0, 2);
  const step = r.int(16, 28);
  c[k] = c[k] + step > 255 ? c[k] - step : c[k] + step;
  return '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
}
function colourOf(value) {
  const m = /#[0-9a-f]{6}/i.exec(value || '');
  return m ? m[0] : null;
}

// Whether a flex row is only as wide as its items: its width is not set and its parent, a
// column, places its children by their own width rather than stretching them.
function shrinksToFit(node, parent) {
  if (node.style.width || !parent || !parent.flex || parent.style['flex-direction'] !== 'column') {
    return false;
  }
  const align = (parent.pageStyle || {})['align-items'] || parent.style['align-items'] || 'stretch';
  return !['stretch', 'normal'].includes(align);
}

// What each kind of difference may be planted on, and how.
const PLANTS = {
  // An element placed absolutely keeps its place: moving it would take it out of its corner.
  position: (n) => n.construct !== 'page' && n.style.position !== 'absolute' && !['table-cell', 'table-row', 'table-body', 'table',
    'toggle-knob', 'table-head'].includes(n.construct) && n.depth >= 2,
  size: (n) => n.size,
  text: (n) => n.text && n.text.length > 1,
  'font-size': (n) => !!n.text,
  'font-weight': (n) => !!n.text,
  'font-family': (n) => !!n.text,
  'line-height': (n) => !!n.text && n.style['line-height'],
  'letter-spacing': (n) => !!n.text,
  color: (n) => !!n.text && colourOf(n.style.color || '#111827'),
  'background-color': (n) => colourOf(n.style['background-color']),
  // Only what shows: a visible border, a radius on something painted.
  border: (n) => [n.style.border, n.style['border-bottom'], n.style['border-left']]
    .some((b) => colourOf(b)),
  'border-radius': (n) => n.style['border-radius'] && n.construct !== 'table-card' &&
    (colourOf(n.style['background-color']) || colourOf(n.style.border) || n.img !== undefined),
  padding: (n) => n.paddable,
  gap: (n) => (n.flex || n.grid) && n.children.length >= 2 && n.style.gap && n.construct !== 'page',
  // A row that shrinks to its items (its column centres or aligns its children) has no free
  // space: its own alignment moves nothing, so nobody could see it changed.
  alignment: (n, parent) => n.alignable && !(n.alignable[0] === 'justify-content' &&
    shrinksToFit(n, parent)),
  'text-decoration': (n) => !!n.text,
  'text-transform': (n) => /[a-z]/i.test(n.text || '') && !n.style['text-transform'],
  'box-shadow': (n) => n.construct === 'card' || n.construct === 'button',
  opacity: (n) => n.depth >= 2 && (n.text || n.construct === 'image' || n.construct === 'avatar' ||
    n.construct === 'button' || n.construct === 'badge'),
  missing: (n) => n.depth >= 3 && !['table-cell', 'table-body', 'table', 'toggle-knob',
    'table-head', 'check-mark'].includes(n.construct),
  extra: (n) => n.depth >= 2 && n.flex && n.construct !== 'page',
  replaced: (n) => n.depth >= 3 && (n.construct === 'button' || n.construct === 'badge' ||
    n.construct === 'avatar' || n.construct === 'icon-button' || n.construct === 'list-row' ||
    n.construct === 'checkbox-row' || n.construct === 'setting-row' || n.construct === 'form-field'),
};

function newElement(r, accent, like) {
  const options = [
    () => badge(r, r.pick(['Beta', 'New', 'Soon'])),
    () => button(r, r.pick(['Upgrade', 'Invite', 'Export']), 'secondary', accent),
    () => txt('span', words(r, 2, 4), { 'font-size': '13px', 'line-height': '18px',
      color: '#6b7280' }, 'caption'),
    () => icon(r, 18, '#6b7280'),
    () => avatar(r, 28),
  ];
  let made = r.pick(options)();
  if (like && made.construct === like.construct) made = options[2]();
  return made;
}

// The page's build habits (a pill's radius written 999px, a column's stretch) stand in for the
// design's own value; a planted value replaces that value, so it also wins over the habit.
function plant(kind, target, page, r, accent, record) {
  const before = { ...target.style };
  plantKind(kind, target, page, r, accent, record);
  if (!target.pageStyle) return;
  for (const key of Object.keys(target.pageStyle)) {
    if (target.style[key] !== before[key]) delete target.pageStyle[key];
  }
}

function plantKind(kind, target, page, r, accent, record) {
  const s = target.style;
  const mark = target.mark;
  switch (kind) {
    case 'position': {
      const d = r.pick([4, 6, 8, 12, 16, 24, 40]) * (r.chance(0.5) ? 1 : -1);
      s.position = 'relative';
      s[r.chance(0.5) ? 'left' : 'top'] = d + 'px';
      record.planted(mark, 'position');
      record.tolerateUnder(target, ['position']);
      return;
    }
    case 'size': {
      const key = s.width && s.width.endsWith('px') && r.chance(0.6) ? 'width' : 'height';
      const base = px(s[key] || '40');
      const d = r.pick([4, 6, 8, 12, 16, 24, 48]) * (r.chance(0.5) || base < 40 ? 1 : -1);
      s[key] = Math.max(8, base + d) + 'px';
      if (key === 'width') s['min-width'] = s[key];
      if (target.construct === 'avatar' || target.construct === 'icon') {
        s.width = s.height = s[key];
      }
      record.planted(mark, 'size');
      record.flow(target);
      return;
    }
    case 'text': {
      target.text = r.chance(0.5) ? words(r, 1, 4) : target.text + ' ' + r.pick(WORDS);
      record.planted(mark, 'text');
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    }
    case 'font-size': {
      const base = px(s['font-size'] || '16');
      s['font-size'] = base + r.pick([2, 3, 4, 8]) * (r.chance(0.5) || base < 12 ? 1 : -1) + 'px';
      record.planted(mark, 'font-size');
      record.tolerate(mark, ['size', 'line-height']);
      record.flow(target);
      return;
    }
    case 'font-weight': {
      const base = parseInt(s['font-weight'] || '400', 10);
      s['font-weight'] = String(base >= 700 ? 400 : base + r.pick([100, 200, 300]));
      record.planted(mark, 'font-weight');
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    }
    case 'font-family':
      s['font-family'] = r.pick(['Georgia, serif', '"Courier New", monospace', 'Roboto, sans-serif']);
      record.planted(mark, 'font-family');
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    case 'line-height':
      s['line-height'] = px(s['line-height']) + r.pick([4, 6, 8, 12]) + 'px';
      record.planted(mark, 'line-height');
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    case 'letter-spacing':
      s['letter-spacing'] = (px(s['letter-spacing'] || '0') + r.pick([0.5, 1, 2, -0.5])) + 'px';
      record.planted(mark, 'letter-spacing');
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    case 'color':
      s.color = shade(colourOf(s.color || '#111827'), r, r.chance(0.5));
      record.planted(mark, 'color');
      return;
    case 'background-color':
      s['background-color'] = shade(colourOf(s['background-color']), r, r.chance(0.5));
      record.planted(mark, 'background-color');
      return;
    case 'border': {
      const current = [s.border, s['border-bottom'], s['border-left']].find((b) => colourOf(b));
      const colour = colourOf(current) || '#e5e7eb';
      const width = px(current) || 1;
      const choice = r.int(0, 2);
      const key = ['border', 'border-bottom', 'border-left'].find((k) => s[k] === current);
      if (choice === 0) s[key] = width + r.pick([1, 2]) + 'px solid ' + colour;
      else if (choice === 1) s[key] = width + 'px solid ' + shade(colour, r, false);
      else s[key] = '0';
      record.planted(mark, 'border');
      record.tolerateUnder(target, ['position', 'size']);
      record.tolerate(mark, ['size']);
      record.flow(target);
      return;
    }
    case 'border-radius': {
      const base = s['border-radius'].endsWith('%') ? 999 : px(s['border-radius']);
      s['border-radius'] = base >= 100 || base >= 12 ? r.pick(['0', '4px']) : base + r.pick([4, 8]) + 'px';
      // On a dot no wider than twice the new radius the corners still meet: it stays a circle.
      const side = Math.min(px(s.width) || Infinity, px(s.height) || Infinity);
      if (base >= 12 && px(s['border-radius']) * 2 >= side) s['border-radius'] = '0';
      record.planted(mark, 'border-radius');
      return;
    }
    case 'padding': {
      const d = r.pick([4, 6, 8, 12]);
      const parts = (s.padding || '0').split(' ').map(px);
      while (parts.length < 4) parts.push(parts[parts.length === 3 ? 1 : parts.length - 2] ?? parts[0]);
      const side = r.int(0, 4);
      const next = parts.map((v, i) => (side === 4 || side === i ? v + d : v));
      s.padding = next.map((v) => v + 'px').join(' ');
      record.planted(mark, 'padding');
      record.tolerate(mark, ['size']);
      record.tolerateUnder(target, ['position', 'size']);
      record.flow(target);
      return;
    }
    case 'gap':
      s.gap = Math.max(0, px(s.gap) + r.pick([4, 6, 8, 12]) * (r.chance(0.5) ? 1 : -1)) + 'px';
      if (px(s.gap) === px(target.designGap)) s.gap = px(s.gap) + 8 + 'px';
      record.planted(mark, 'gap');
      record.tolerate(mark, ['size']);
      record.tolerateUnder(target, ['position', 'size']);
      record.flow(target);
      return;
    case 'alignment': {
      const [key, value] = target.alignable;
      s[key] = value;
      record.planted(mark, 'alignment');
      record.tolerateUnder(target, ['position', 'size']);
      return;
    }
    case 'text-decoration':
      s['text-decoration'] = s['text-decoration'] === 'underline' ? 'none'
        : r.pick(['underline', 'line-through']);
      record.planted(mark, 'text-decoration');
      return;
    case 'text-transform':
      // A transform the text shows: capitals where there were none, or the other way round.
      s['text-transform'] = /[a-z]/.test(target.text) ? 'uppercase' : 'lowercase';
      record.planted(mark, 'text-transform');
      record.tolerate(mark, ['size', 'text']);
      record.flow(target);
      return;
    case 'box-shadow':
      s['box-shadow'] = s['box-shadow'] ? r.pick(['none', '0 12px 32px rgba(0, 0, 0, 0.25)'])
        : '0 4px 12px rgba(0, 0, 0, 0.2)';
      record.planted(mark, 'box-shadow');
      return;
    case 'opacity':
      s.opacity = String(r.pick([0.4, 0.5, 0.6, 0.7]));
      record.planted(mark, 'opacity');
      return;
    case 'missing':
      record.removed(target);
      return;
    case 'extra': {
      const made = newElement(r, accent);
      target.children.splice(r.int(0, target.children.length), 0, made);
      record.added(made, target);
      return;
    }
    case 'replaced': {
      const parent = record.parentOf(target);
      const at = parent.children.indexOf(target);
      const made = newElement(r, accent, target);
      target.gone = true;
      record.removed(target);
      parent.children.splice(at, 1, made);
      record.added(made, parent);
      return;
    }
  }
}

// ---- Rendering the model as HTML ----------------------------------------------------------------

function escape(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;',
    '"': '&quot;' })[c]);
}
function styleText(style) {
  return Object.entries(style).filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => `${k}: ${v}`).join('; ');
}
function imageUri(hue) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" ` +
    `height="64" fill="hsl(${hue},60%,70%)"/><circle cx="32" cy="26" r="12" fill="hsl(${hue},50%,45%)"/></svg>`;
  return 'data:image/svg+xml,' + encodeURIComponent(svg);
}

// A run of a sentence: plain words, or words in an inline element of their own. A sentence
// whose words were rewritten is plain text.
function runHtml(run) {
  if (!run.tag) return escape(run.text);
  const attrs = Object.entries(run.attrs || {}).map(([k, v]) => ` ${k}="${escape(v)}"`).join('');
  return `<${run.tag}${attrs} style="${escape(styleText(run.style))}">${escape(run.text)}</${run.tag}>`;
}

function toHtml(node, side, sheet) {
  if (node.gone) return '';
  const page = side === 'page';
  const attrs = { ...(node.noMark ? {} : { 'data-gt': node.mark }), ...(node.attrs || {}),
    ...(page && node.pageAttrs ? node.pageAttrs : {}) };
  const style = { ...node.style };
  if (page && node.pageStyle) Object.assign(style, node.pageStyle);
  let tag = page && node.pageTag ? node.pageTag : node.tag;
  let inner = '';
  if (node.svg) {
    attrs.viewBox = '0 0 24 24';
    attrs.fill = 'none';
    inner = `<path d="${node.svg.path}" stroke="${node.svg.colour}" stroke-width="2" ` +
      `stroke-linecap="round"/>`;
  }
  if (node.img !== undefined && page && node.bgImage) {
    tag = 'div';
    attrs.role = 'img';
    delete style['object-fit'];
    Object.assign(style, { 'background-image': `url("${imageUri(node.img)}")`,
      'background-size': 'cover', 'background-position': 'center' });
  } else if (node.img !== undefined) {
    attrs.src = imageUri(node.img);
  }
  const text = page && node.pageText !== undefined ? node.pageText : node.text;
  if (node.runs && text === node.runs.map((run) => run.text).join('')) {
    inner += node.runs.map(runHtml).join('');
  } else if (text !== undefined && text !== '') {
    inner += escape(text);
  }
  inner += node.children.map((c) => toHtml(c, side, sheet)).join('');
  // An icon in a span that holds its size: the span is the box its parent lays out.
  let box = null;
  if (page && node.iconBox) {
    box = { display: 'inline-flex', width: style.width, height: style.height, 'flex-shrink': '0' };
    Object.assign(style, { width: '100%', height: '100%', display: 'block' });
    delete style['flex-shrink'];
  }
  // The outermost box takes the margins a habit gave: a wrapper that lays out, else the element.
  const wrapped = page && node.wrap && node.wrap !== 'slot';
  const outer = page && node.outerStyle ? node.outerStyle : {};
  if (!wrapped) Object.assign(box || style, outer);
  if (page && node.pageClass) attrs.class = node.pageClass.join(' ');
  let styleAttr = ` style="${escape(styleText(style))}"`;
  if (page && node.styleInSheet) {
    sheet.push(`.${node.styleInSheet} { ${styleText(style)}; }`);
    styleAttr = '';
  }
  const attrText = Object.entries(attrs).map(([k, v]) => ` ${k}="${escape(v)}"`).join('');
  const open = `<${tag}${attrText}${styleAttr}>`;
  if (tag === 'img' || tag === 'input') return open;
  let html = `${open}${inner}</${tag}>`;
  if (box) html = `<span style="${escape(styleText(box))}">${html}</span>`;
  // Frameworks wrap components in elements of their own that draw nothing.
  if (page && node.wrap) {
    // A one-cell grid stretches its item both ways: the wrapper and the item share one box. An
    // inline-level item (a badge in a table cell) needs an inline grid, or it would stretch over
    // the whole line.
    const inline = /^inline/.test(style.display || '') ||
      (!style.display && ['span', 'a', 'button', 'img', 'svg', 'input'].includes(tag));
    const how = node.wrap === 'slot' ? 'display: contents'
      : inline ? 'display: inline-grid' : 'display: grid';
    const wrapStyle = wrapped && Object.keys(outer).length ? `${how}; ${styleText(outer)}` : how;
    html = `<div class="${node.wrap}" style="${escape(wrapStyle)}">${html}</div>`;
  }
  return html;
}

function document(model, side, variant) {
  const fonts = side === 'page'
    ? 'Inter, system-ui, -apple-system, "Segoe UI", sans-serif' : 'Inter';
  const sheet = side === 'page' ? [...(model.pageCss || [])] : [];
  const body = toHtml(model, side, sheet);
  const css = `*, *::before, *::after { box-sizing: border-box; }
body { margin: 0; font-family: ${fonts}; color: #111827; background-color: #ffffff;
  font-size: 16px; }
input::placeholder, textarea::placeholder { color: #9ca3af; opacity: 1; }
button { font-family: inherit; cursor: pointer; }
a { color: inherit; }${sheet.map((rule) => '\n' + rule).join('')}`;
  // The design is measured with slightly different text metrics than the build renders with, as
  // a design tool's text engine differs from a browser's.
  const noise = side === 'design' && variant.metrics
    ? ' data-noise="1" style="letter-spacing: 0.01em; word-spacing: 0.5px"' : '';
  return `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>${side}</title>` +
    `<style>${css}</style></head><body${noise}>${body}</body></html>\n`;
}

// Habits of real builds that change nothing a designer sees.
function buildHabits(model, r) {
  walk(model, (n) => {
    if (n.flex && n.style['flex-direction'] === 'column' && !n.style['align-items'] && r.chance(0.5)) {
      n.pageStyle = { ...(n.pageStyle || {}), 'align-items': 'stretch' };
    }
    if (n.style['border-radius'] === '9999px' && r.chance(0.5)) {
      n.pageStyle = { ...(n.pageStyle || {}), 'border-radius': '999px' };
    }
    if ((n.construct === 'button' || n.construct === 'badge' || n.construct === 'card') &&
      r.chance(0.35)) {
      n.wrap = r.pick(['contents-wrapper', 'slot']);
    }
  });
}

// Designers often fill a section's or a card's frame with the colour behind it where the page
// leaves the box transparent, and the other way round: on screen nothing differs. Where the
// design fills a bare section with a colour of its own, the page does differ. Drawn from a
// stream of its own and applied after the planting, to elements nothing was planted on, so the
// rest of each case stays as it was.
function backdropFills(design, page, seed, identical, truth, record, constructs) {
  const r = rng(seed * 7919 + 104729);
  const pageOf = new Map();
  walk(page, (n) => pageOf.set(n.mark, n));
  // The sections of the page and the cards on a page-coloured section: what lies behind them is
  // the white page.
  const eligible = [];
  for (const section of design.children) {
    eligible.push(section);
    if (section.style['background-color']) continue;
    walk(section, (n) => { if (n.construct === 'card') eligible.push(n); });
  }
  let planted = identical;
  for (const n of eligible) {
    if (!r.chance(0.3)) continue;
    const p = pageOf.get(n.mark);
    if (!p || p.gone || truth.planted[n.mark]) continue;
    const fill = colourOf(n.style['background-color']);
    const name = n.construct === 'card' ? 'backdrop-card' : 'backdrop-section';
    if (fill === '#ffffff') {
      p.style['background-color'] = 'transparent';
    } else if (!fill && n.construct !== 'card' && !planted && r.chance(0.4)) {
      n.style['background-color'] = r.pick(['#f3f4f6', '#eef2ff', '#fdf2f8']);
      planted = true;
      record.planted(n.mark, 'background-color');
    } else if (!fill) {
      (r.chance(0.5) ? n : p).style['background-color'] = '#ffffff';
    } else {
      continue;
    }
    constructs[n.mark] = name;
  }
}

// More sections of common constructs, drawn from a stream of their own and planted after the
// rest of the case, so the sections and the differences drawn before stay as they were.
const HELPERS = { el, txt, row, column, icon, avatar, button, badge, words, NAMES,
  rint: (r, lo, hi) => r.int(lo, hi), pick: (r, list) => r.pick(list) };

function addMoreSections(seed, design, page, identical, { parents, constructs, plantSome },
  sections = MORE_SECTIONS, stream = [6151, 3079]) {
  const r = rng(seed * stream[0] + stream[1]);
  const pool = [...sections];
  const count = r.int(1, 3);
  for (let i = 0; i < count; i++) {
    const made = pool.splice(r.int(0, pool.length - 1), 1)[0](r, design.accent, HELPERS);
    made.late = true;
    walk(made, (n, parent) => {
      n.depth = parent ? parent.depth + 1 : 1;
      n.designGap = n.style.gap;
      constructs[n.mark] = n.construct || n.tag;
    });
    const copy = clone(made);
    buildHabits(copy, r);
    walk(copy, (n, parent) => parents.set(n, parent || page));
    // Between the navigation bar and the footer; the page's sections are never removed or added
    // to, so both sides hold them in the same order.
    const at = r.int(1, design.children.length - 1);
    design.children.splice(at, 0, made);
    page.children.splice(at, 0, copy);
    if (identical) continue;
    const start = r.int(0, KINDS.length - 1);
    plantSome(r, [copy], r.int(1, 3), (k) => KINDS[(start + k * 5) % KINDS.length]);
  }
}

// ---- One case -----------------------------------------------------------------------------------

const KINDS = Object.keys(PLANTS);

function makeCase(seed, moreSections, appSections, pageHabitsOn) {
  const r = rng(seed);
  nextMark = 0;
  const design = makePage(r);
  walk(design, (n, parent) => {
    n.depth = parent ? parent.depth + 1 : 0;
    n.designGap = n.style.gap;
  });
  const page = clone(design);
  const parents = new Map();
  walk(page, (n, parent) => parents.set(n, parent));
  buildHabits(page, r);
  const truth = { planted: {}, tolerated: {}, missing: [], extra: [], kinds: {} };
  const constructs = {};
  walk(design, (n) => { constructs[n.mark] = n.construct || n.tag; });
  const add = (map, mark, groups) => {
    map[mark] = [...new Set([...(map[mark] || []), ...groups])];
  };
  const record = {
    planted: (mark, group) => {
      add(truth.planted, mark, [group]);
      truth.kinds[group] = (truth.kinds[group] || 0) + 1;
    },
    tolerate: (mark, groups) => add(truth.tolerated, mark, groups),
    tolerateUnder: (node, groups) => {
      for (const c of node.children) walk(c, (n) => add(truth.tolerated, n.mark, groups));
    },
    // Later siblings move, the parents grow or shrink, and flexible siblings share the space.
    // Further out, whole blocks shift together: that drift is the engine's to see through.
    flow: (node) => {
      for (let p = parents.get(node); p; p = parents.get(p)) {
        add(truth.tolerated, p.mark, ['size', 'position']);
      }
      const parent = parents.get(node);
      for (const s of parent ? parent.children : []) {
        if (s !== node) walk(s, (n) => add(truth.tolerated, n.mark, ['position', 'size']));
      }
      // A table shares its column widths out by content: every cell may move or resize.
      for (let p = parent; p; p = parents.get(p)) {
        if (p.tag === 'table') walk(p, (n) => add(truth.tolerated, n.mark, ['position', 'size']));
      }
      for (const c of node.children) walk(c, (n) => add(truth.tolerated, n.mark, ['position', 'size']));
    },
    removed: (node) => {
      const parent = parents.get(node);
      if (!node.gone) parent.children.splice(parent.children.indexOf(node), 1);
      truth.missing.push(...marksUnder(node));
      truth.kinds.missing = (truth.kinds.missing || 0) + 1;
      record.flow(parent);
    },
    added: (node, parent) => {
      walk(node, (n, p) => { parents.set(n, p || parent); constructs[n.mark] = n.construct || n.tag; });
      truth.extra.push(...marksUnder(node));
      truth.kinds.extra = (truth.kinds.extra || 0) + 1;
      record.flow(parent);
    },
    parentOf: (node) => parents.get(node),
  };
  const identical = r.chance(0.15);
  const count = identical ? 0 : r.int(4, 9);
  const used = new Set();
  const plantSome = (r, within, count, kindAt) => {
  for (let i = 0; i < count; i++) {
    const kind = kindAt(i);
    const candidates = [];
    for (const root of within) walk(root, (n) => {
      if (!n.gone && !used.has(n.mark) && parents.get(n) !== undefined &&
        PLANTS[kind](n, parents.get(n))) {
        // Keep planted elements apart from each other's families so each truth stays simple.
        let clash = false;
        for (let p = parents.get(n); p; p = parents.get(p)) clash ||= used.has(p.mark);
        walk(n, (d) => { clash ||= used.has(d.mark); });
        if (!clash) candidates.push(n);
      }
    });
    if (!candidates.length) continue;
    const target = r.pick(candidates);
    used.add(target.mark);
    if (kind === 'replaced') truth.kinds.replaced = (truth.kinds.replaced || 0) + 1;
    plant(kind, target, page, r, design.style.accent, record);
  }
  };
  plantSome(r, [page], count, (i) => KINDS[(seed * 7 + i * 5) % KINDS.length]);
  backdropFills(design, page, seed, identical, truth, record, constructs);
  if (moreSections) addMoreSections(seed, design, page, identical, { parents, constructs, plantSome });
  if (appSections) {
    addMoreSections(seed, design, page, identical, { parents, constructs, plantSome }, APP_SECTIONS,
      [7177, 4051]);
  }
  if (pageHabitsOn) pageHabits(design, page, seed, truth, { rng, walk });
  return { design, page, truth, constructs, variant: { metrics: r.chance(0.5) } };
}

function main() {
  const args = process.argv.slice(2);
  const get = (flag, fallback) => {
    const at = args.indexOf(flag);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const out = get('--out');
  if (!out) {
    console.error('usage: node generate.mjs --out DIR [--seed S] [--count N] ' +
      '[--without-more-sections] [--without-page-habits] [--without-app-sections]');
    process.exit(2);
  }
  const seed = parseInt(get('--seed', '5000'), 10);
  const count = parseInt(get('--count', '40'), 10);
  // The pairs rendered before the generator drew its more sections come back without them.
  const moreSections = !args.includes('--without-more-sections');
  // Likewise the pairs rendered before the page side took other developers' habits, and before
  // the app sections.
  const habits = !args.includes('--without-page-habits');
  const appSections = !args.includes('--without-app-sections');
  for (let i = 0; i < count; i++) {
    const c = makeCase(seed + i, moreSections, appSections, habits);
    const dir = join(out, 'case-' + (seed + i));
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'design.html'), document(c.design, 'design', c.variant));
    writeFileSync(join(dir, 'page.html'), document(c.page, 'page', c.variant));
    writeFileSync(join(dir, 'labels.json'), JSON.stringify({ ...c.truth,
      constructs: c.constructs }, null, 1));
  }
  console.log(`wrote ${count} cases to ${out}`);
}

main();
