// Sections of app and marketing pages built the way front-end developers commonly write them:
// sentences with bold words and links inside, CSS grids that wrap, elements placed absolutely
// over others (a notification dot, an avatar's status), text cut with an ellipsis, overlapping
// avatars, lists with bullets, definition lists, gradients. Each takes the generator's random
// stream, the page's accent colour and the generator's element helpers.

const HEADING = { margin: '0', 'font-size': '24px', 'line-height': '32px', 'font-weight': '700' };
const BODY = { margin: '0', 'font-size': '15px', 'line-height': '24px', color: '#374151' };

// A sentence whose words are partly set in other elements: bold words, a link, an emphasis. The
// design tool draws it as one text layer (with styled character ranges).
export function richText(r, accent, h, construct = 'rich-text') {
  const runs = [{ text: h.words(r, 3, 7) + ' ' }];
  const inline = [
    () => ({ tag: 'strong', style: { 'font-weight': '600', color: '#111827' }, text: h.words(r, 1, 3).toLowerCase() }),
    () => ({ tag: 'a', style: { color: accent, 'text-decoration': 'underline' }, text: h.words(r, 1, 3).toLowerCase(), attrs: { href: '#' } }),
    () => ({ tag: 'em', style: {}, text: h.words(r, 1, 2).toLowerCase() }),
    () => ({ tag: 'code', style: { 'font-family': 'inherit', 'font-weight': '500' }, text: h.words(r, 1, 1).toLowerCase() }),
  ];
  for (let i = 0; i < h.rint(r, 1, 3); i++) {
    runs.push(h.pick(r, inline)());
    // Punctuation follows a link or a bold word straight away as often as a space does.
    runs.push({ text: (r.chance(0.4) ? h.pick(r, [',', '.', ';']) : '') + ' ' + h.words(r, 2, 6).toLowerCase() + ' ' });
  }
  runs[runs.length - 1].text = runs[runs.length - 1].text.trimEnd() + '.';
  const text = runs.map((run) => run.text).join('');
  return h.el('p', { ...BODY }, [], { text, runs, construct });
}

export function article(r, accent, h) {
  const items = [];
  for (let i = 0; i < h.rint(r, 2, 4); i++) {
    items.push(h.txt('li', h.words(r, 3, 7), { 'font-size': '15px', 'line-height': '24px',
      color: '#374151', margin: '0 0 6px' }, 'list-item-bullet'));
  }
  const kids = [h.txt('h2', h.words(r, 3, 5), HEADING, 'heading')];
  for (let i = 0; i < h.rint(r, 1, 2); i++) kids.push(richText(r, accent, h));
  kids.push(h.el('ul', { margin: '0', padding: '0 0 0 24px', 'list-style-type': 'disc' }, items,
    { construct: 'bullet-list' }));
  if (r.chance(0.5)) kids.push(richText(r, accent, h));
  return h.column({ padding: '40px 64px', gap: '16px', 'max-width': '820px' }, kids, 'article');
}

// A gallery or a card grid laid out by a CSS grid of equal columns, wrapping onto more rows.
export function gallery(r, accent, h) {
  const columns = h.pick(r, [3, 4]);
  const count = h.pick(r, [columns, columns + h.rint(r, 1, columns - 1), 2 * columns]);
  const tiles = [];
  for (let i = 0; i < count; i++) {
    tiles.push(h.column({ gap: '8px' }, [
      h.el('img', { width: '100%', height: '140px', 'border-radius': '8px', 'object-fit': 'cover',
        display: 'block' }, [], { construct: 'grid-image', img: h.rint(r, 0, 359), size: true }),
      // A title cut to one line with an ellipsis where its column ends.
      h.txt('span', h.words(r, 4, 9), { display: 'block', 'white-space': 'nowrap',
        overflow: 'hidden', 'text-overflow': 'ellipsis', 'font-size': '14px',
        'line-height': '20px', 'font-weight': '500' }, 'truncated-text'),
      h.txt('span', h.words(r, 1, 3), { 'font-size': '13px', 'line-height': '18px',
        color: '#6b7280' }, 'grid-caption'),
    ], 'grid-item'));
  }
  return h.column({ padding: '40px 64px', gap: '20px' }, [
    h.txt('h2', h.words(r, 2, 4), HEADING, 'heading'),
    h.el('div', { display: 'grid', 'grid-template-columns': `repeat(${columns}, minmax(0, 1fr))`,
      gap: h.pick(r, ['16px', '24px']) }, tiles, { construct: 'css-grid', grid: true }),
  ], 'gallery');
}

function separator(r, h) {
  return r.chance(0.5)
    ? h.txt('span', '/', { 'font-size': '14px', 'line-height': '20px', color: '#9ca3af' },
      'breadcrumb-separator')
    : h.icon(r, 14, '#9ca3af', 'breadcrumb-chevron');
}

function stepCircle(r, state, index, accent, h) {
  const style = { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
    width: '28px', height: '28px', 'border-radius': '50%', 'flex-shrink': '0',
    'font-size': '13px', 'line-height': '20px', 'font-weight': '600',
    border: state === 'todo' ? '1px solid #d1d5db' : '1px solid ' + accent,
    'background-color': state === 'done' ? accent : '#ffffff',
    color: state === 'todo' ? '#6b7280' : accent };
  if (state === 'done') {
    return h.el('span', style, [h.icon(r, 14, '#ffffff', 'check-mark')],
      { construct: 'step-circle', size: true });
  }
  return h.txt('span', String(index + 1), style, 'step-number', { size: true });
}

// A breadcrumb, a stepper with connecting lines and a progress bar: the top of a flow.
export function flow(r, accent, h) {
  const trail = ['Home', 'Projects', 'Settings', 'Billing', 'Team'];
  const crumbs = [];
  const depth = h.rint(r, 2, 4);
  for (let i = 0; i < depth; i++) {
    if (i) crumbs.push(separator(r, h));
    const last = i === depth - 1;
    crumbs.push(h.txt(last ? 'span' : 'a', trail[i], { 'font-size': '14px', 'line-height': '20px',
      color: last ? '#111827' : '#6b7280', 'font-weight': last ? '500' : '400',
      'text-decoration': 'none' }, last ? 'breadcrumb-current' : 'breadcrumb-link',
    last ? {} : { attrs: { href: '#' } }));
  }
  const names = ['Account', 'Details', 'Payment', 'Review', 'Done'];
  const stepCount = h.rint(r, 3, 5);
  const current = h.rint(r, 0, stepCount - 1);
  const steps = [];
  for (let i = 0; i < stepCount; i++) {
    const state = i < current ? 'done' : i === current ? 'current' : 'todo';
    if (i) {
      steps.push(h.el('div', { width: '48px', height: '2px', 'flex-shrink': '0',
        'background-color': i <= current ? accent : '#e5e7eb' }, [], { construct: 'step-line',
        size: true }));
    }
    steps.push(h.row({ gap: '8px', 'align-items': 'center' }, [stepCircle(r, state, i, accent, h),
      h.txt('span', names[i], { 'font-size': '14px', 'line-height': '20px',
        'font-weight': state === 'current' ? '600' : '400',
        color: state === 'todo' ? '#6b7280' : '#111827' }, 'step-label')], 'step'));
  }
  const percent = h.rint(r, 10, 90);
  const progress = h.column({ gap: '8px', width: '480px' }, [
    h.row({ 'justify-content': 'space-between' }, [
      h.txt('span', h.pick(r, ['Profile completion', 'Storage used', 'Upload progress']), {
        'font-size': '13px', 'line-height': '18px', 'font-weight': '500' }, 'progress-label'),
      h.txt('span', percent + '%', { 'font-size': '13px', 'line-height': '18px',
        color: '#6b7280' }, 'progress-value'),
    ], 'progress-head'),
    h.el('div', { height: '12px', 'border-radius': '9999px', 'background-color': '#e5e7eb',
      overflow: 'hidden' }, [h.el('div', { width: percent + '%', height: '100%',
      'border-radius': '9999px', 'background-color': accent }, [], { construct: 'progress-fill' })],
    { construct: 'progress-track', size: true }),
  ], 'progress');
  return h.column({ padding: '32px 64px', gap: '24px', 'align-items': 'flex-start' }, [
    h.row({ gap: '8px', 'align-items': 'center' }, crumbs, 'breadcrumb'),
    h.row({ gap: '12px', 'align-items': 'center' }, steps, 'stepper'),
    progress,
  ], 'flow');
}

function radio(on, accent, h) {
  return h.el('span', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
    width: '18px', height: '18px', 'border-radius': '50%', 'flex-shrink': '0',
    border: on ? '1px solid ' + accent : '1px solid #9ca3af', 'background-color': '#ffffff' },
  on ? [h.el('span', { width: '8px', height: '8px', 'border-radius': '50%',
    'background-color': accent }, [], { construct: 'radio-dot' })] : [], { construct: 'radio' });
}

// A search field with its icon inside, a select drawn as a button with a chevron, a radio group
// and removable chips that wrap onto more lines.
export function filters(r, accent, h) {
  const search = h.el('div', { display: 'flex', 'align-items': 'center', gap: '8px',
    width: '320px', height: '40px', padding: '0 12px', border: '1px solid #d1d5db',
    'border-radius': '8px', 'background-color': '#ffffff' }, [
    h.icon(r, 16, '#9ca3af', 'search-icon'),
    h.el('input', { 'flex-grow': '1', 'min-width': '0', height: '38px', padding: '0',
      border: '0', 'font-size': '14px', 'font-family': 'inherit', 'background-color': 'transparent',
      outline: 'none' }, [], { construct: 'search-input',
      attrs: { type: 'search', placeholder: h.pick(r, ['Search projects', 'Search…', 'Find a member']) } }),
  ], { construct: 'search-field', size: true });
  const select = h.el('button', { display: 'flex', 'align-items': 'center',
    'justify-content': 'space-between', gap: '8px', width: '200px', height: '40px',
    padding: '0 12px', border: '1px solid #d1d5db', 'border-radius': '8px',
    'background-color': '#ffffff' }, [
    h.txt('span', h.pick(r, ['All statuses', 'Last 30 days', 'Newest first']), {
      'font-size': '14px', 'line-height': '20px', color: '#111827' }, 'select-value'),
    h.icon(r, 16, '#6b7280', 'select-chevron'),
  ], { construct: 'select', size: true, attrs: { role: 'combobox' } });
  const choice = h.rint(r, 0, 2);
  const radios = ['Monthly', 'Yearly', 'Lifetime'].map((label, i) => h.row({ gap: '8px',
    'align-items': 'center' }, [radio(i === choice, accent, h), h.txt('span', label, {
    'font-size': '14px', 'line-height': '20px', color: '#374151' }, 'radio-label')], 'radio-row'));
  const chips = [];
  for (let i = 0; i < h.rint(r, 4, 9); i++) {
    chips.push(h.row({ 'align-items': 'center', gap: '6px', padding: '4px 8px 4px 12px',
      'border-radius': '9999px', 'background-color': '#f3f4f6', border: '1px solid #e5e7eb' }, [
      h.txt('span', h.words(r, 1, 2), { 'font-size': '13px', 'line-height': '18px',
        color: '#374151' }, 'chip-text'),
      h.icon(r, 12, '#6b7280', 'chip-remove'),
    ], 'chip', { paddable: true }));
  }
  return h.column({ padding: '32px 64px', gap: '20px' }, [
    h.row({ gap: '12px', 'align-items': 'center' }, [search, select], 'filter-bar'),
    h.row({ gap: '20px', 'align-items': 'center' }, radios, 'radio-group'),
    h.row({ gap: '8px', 'flex-wrap': 'wrap', width: '520px' }, chips, 'chip-list'),
  ], 'filters');
}

// Overlapping avatars, an avatar with a status dot on its corner and an icon button with a
// notification dot: elements placed absolutely or pulled over their neighbours.
export function team(r, accent, h) {
  const group = [];
  const size = h.pick(r, [32, 36]);
  for (let i = 0; i < h.rint(r, 3, 5); i++) {
    const a = h.avatar(r, size);
    a.style.border = '2px solid #ffffff';
    a.construct = 'stacked-avatar';
    if (i) a.style['margin-left'] = '-10px';
    group.push(a);
  }
  group.push(h.txt('span', '+' + h.rint(r, 2, 12), { display: 'flex', 'align-items': 'center',
    'justify-content': 'center', width: size + 'px', height: size + 'px', 'margin-left': '-10px',
    'border-radius': '50%', border: '2px solid #ffffff', 'background-color': '#e5e7eb',
    'font-size': '12px', 'line-height': '16px', 'font-weight': '600', color: '#374151',
    'flex-shrink': '0' }, 'avatar-more', { size: true }));
  const people = [];
  for (let i = 0; i < h.rint(r, 2, 3); i++) {
    const online = r.chance(0.6);
    const holder = h.el('div', { position: 'relative', width: '40px', height: '40px',
      'flex-shrink': '0' }, [h.avatar(r, 40), h.el('span', { position: 'absolute', right: '0',
      bottom: '0', width: '12px', height: '12px', 'border-radius': '50%',
      border: '2px solid #ffffff', 'background-color': online ? '#22c55e' : '#9ca3af' }, [],
    { construct: 'status-dot' })], { construct: 'avatar-holder' });
    people.push(h.row({ gap: '12px', 'align-items': 'center' }, [holder, h.column({ gap: '2px' }, [
      h.txt('span', h.pick(r, h.NAMES), { 'font-size': '14px', 'line-height': '20px',
        'font-weight': '600' }, 'person-name'),
      h.txt('span', online ? 'Online' : 'Away', { 'font-size': '13px', 'line-height': '18px',
        color: '#6b7280' }, 'person-status'),
    ], 'person')], 'member-row'));
  }
  const bell = h.el('button', { position: 'relative', display: 'flex', 'align-items': 'center',
    'justify-content': 'center', width: '40px', height: '40px', border: '1px solid #e5e7eb',
    'border-radius': '8px', 'background-color': '#ffffff' }, [h.icon(r, 18, '#374151'),
    h.el('span', { position: 'absolute', top: '-3px', right: '-3px', width: '10px', height: '10px',
      'border-radius': '50%', 'background-color': '#ef4444' }, [],
    { construct: 'notification-dot' })], { construct: 'icon-button-dot', size: true });
  return h.column({ padding: '32px 64px', gap: '20px' }, [
    h.row({ 'justify-content': 'space-between', 'align-items': 'center' }, [
      h.txt('h2', h.pick(r, ['Your team', 'Members', 'People']), HEADING, 'heading'),
      h.row({ gap: '16px', 'align-items': 'center' }, [h.row({ 'align-items': 'center' }, group,
        'avatar-group'), bell], 'team-actions'),
    ], 'team-head'),
    h.column({ gap: '12px' }, people, 'member-list'),
  ], 'team');
}

// Questions and answers between divider lines.
export function faq(r, accent, h) {
  const items = [];
  for (let i = 0; i < h.rint(r, 3, 5); i++) {
    const kids = [h.row({ 'justify-content': 'space-between', 'align-items': 'center',
      gap: '16px' }, [
      h.txt('h3', h.words(r, 4, 8) + '?', { margin: '0', 'font-size': '16px',
        'line-height': '24px', 'font-weight': '600' }, 'faq-question'),
      h.icon(r, 18, '#6b7280', 'faq-chevron'),
    ], 'faq-head')];
    if (i === 0 || r.chance(0.4)) {
      kids.push(h.txt('p', h.words(r, 12, 24) + '.', { ...BODY, 'font-size': '14px',
        'line-height': '22px', color: '#6b7280' }, 'faq-answer'));
    }
    items.push(h.column({ gap: '8px', padding: '16px 0', 'border-bottom': '1px solid #e5e7eb' },
      kids, 'faq-item'));
  }
  return h.column({ padding: '40px 64px', 'max-width': '800px' }, [
    h.txt('h2', 'Frequently asked questions', { ...HEADING, margin: '0 0 8px' }, 'heading'),
    ...items,
  ], 'faq');
}

// A call to action on a gradient.
export function ctaBanner(r, accent, h) {
  const to = h.pick(r, ['#7c3aed', '#0ea5e9', '#db2777', '#0d9488']);
  const button = h.button(r, h.pick(r, ['Start free trial', 'Talk to us', 'Get the app']),
    'secondary', accent);
  button.style.border = '0';
  return h.el('section', { display: 'flex', 'align-items': 'center',
    'justify-content': 'space-between', gap: '24px', margin: '32px 64px', padding: '40px 48px',
    'border-radius': '16px', 'background-image': `linear-gradient(90deg, ${accent}, ${to})` }, [
    h.column({ gap: '8px' }, [
      h.txt('h2', h.words(r, 3, 6), { ...HEADING, color: '#ffffff' }, 'cta-title'),
      h.txt('p', h.words(r, 8, 14) + '.', { ...BODY, color: '#e0e7ff' }, 'cta-text'),
    ], 'cta-copy'),
    button,
  ], { construct: 'cta-banner', flex: true, alignable: ['justify-content', 'flex-start'] });
}

// What a list shows before it has anything in it.
export function emptyState(r, accent, h) {
  return h.column({ 'align-items': 'center', gap: '12px', padding: '48px 64px',
    margin: '24px 64px', border: '1px dashed #d1d5db', 'border-radius': '12px' }, [
    h.el('div', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
      width: '48px', height: '48px', 'border-radius': '50%', 'background-color': '#f3f4f6' },
    [h.icon(r, 24, '#6b7280')], { construct: 'icon-circle', size: true }),
    h.txt('h3', h.pick(r, ['No projects yet', 'Nothing here', 'No results']), { margin: '0',
      'font-size': '18px', 'line-height': '26px', 'font-weight': '600' }, 'empty-title'),
    h.txt('p', h.words(r, 8, 14) + '.', { ...BODY, 'font-size': '14px', 'line-height': '20px',
      color: '#6b7280', 'text-align': 'center', 'max-width': '420px' }, 'empty-text'),
    h.button(r, h.pick(r, ['New project', 'Create one', 'Clear filters']), 'primary', accent),
  ], 'empty-state', { alignable: ['align-items', 'flex-start'] });
}

// A side navigation with its active item beside a panel of labelled values.
export function sidebarLayout(r, accent, h) {
  const names = ['Dashboard', 'Projects', 'Reports', 'Team', 'Settings', 'Help'];
  const active = h.rint(r, 0, 3);
  const links = names.slice(0, h.rint(r, 4, 6)).map((name, i) => h.el('a', { display: 'flex',
    'align-items': 'center', gap: '10px', padding: '8px 12px', 'border-radius': '6px',
    'text-decoration': 'none', 'background-color': i === active ? '#eef2ff' : 'transparent',
    color: i === active ? accent : '#374151' }, [
    h.icon(r, 18, i === active ? accent : '#6b7280', 'nav-icon'),
    h.txt('span', name, { 'font-size': '14px', 'line-height': '20px',
      'font-weight': i === active ? '600' : '500' }, 'sidebar-label'),
  ], { construct: i === active ? 'sidebar-item-active' : 'sidebar-item', flex: true,
    attrs: { href: '#' } }));
  const pairs = [];
  const keys = ['Plan', 'Status', 'Owner', 'Created', 'Region', 'Seats'];
  for (let i = 0; i < h.rint(r, 3, 5); i++) {
    pairs.push(h.txt('dt', keys[i], { margin: '0', 'font-size': '14px', 'line-height': '20px',
      color: '#6b7280' }, 'description-term'));
    pairs.push(h.txt('dd', h.words(r, 1, 3), { margin: '0', 'font-size': '14px',
      'line-height': '20px', 'font-weight': '500', color: '#111827' }, 'description-value'));
  }
  return h.row({ gap: '32px', padding: '32px 64px', 'align-items': 'flex-start' }, [
    h.el('nav', { display: 'flex', 'flex-direction': 'column', gap: '4px', width: '220px',
      'flex-shrink': '0', padding: '12px', 'border-right': '1px solid #e5e7eb' }, links,
    { construct: 'sidebar', flex: true }),
    h.column({ gap: '16px', 'flex-grow': '1' }, [
      h.txt('h2', h.words(r, 2, 3), HEADING, 'heading'),
      h.el('dl', { display: 'grid', 'grid-template-columns': '160px 1fr', gap: '12px',
        margin: '0' }, pairs, { construct: 'description-list', grid: true }),
    ], 'details'),
  ], 'sidebar-layout');
}

export const MORE_SECTIONS = [article, gallery, flow, filters, team, faq, ctaBanner, emptyState,
  sidebarLayout];
