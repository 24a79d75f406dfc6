// Still more of what app and marketing pages are made of: inbox rows with an unread dot, an
// activity feed on a vertical line, a plan comparison table of checks and crosses, a banner with
// an image beside its text, a logo cloud, a newsletter form, a dialog, toasts, a menu with
// dividers and shortcuts, a date picker, an upload drop zone, a range slider, star ratings, a team
// grid, blog cards, a code block, a quote with a rule, a number stepper, a segmented control and a
// cookie bar. Each takes the generator's random stream, the page's accent colour and the
// generator's element helpers, as the sections of more_sections.mjs do.

const HEADING = { margin: '0', 'font-size': '24px', 'line-height': '32px', 'font-weight': '700' };
const SMALL = { 'font-size': '13px', 'line-height': '18px', color: '#6b7280' };
const BODY = { margin: '0', 'font-size': '14px', 'line-height': '20px', color: '#374151' };

const CHECK = 'M5 12l5 5L20 7';
const CROSS = 'M6 6l12 12M18 6L6 18';
const CLOSE = 'M6 6l12 12M18 6L6 18';
const STAR = 'M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z';
const CHEVRONS = ['M15 6l-6 6 6 6', 'M9 6l6 6-6 6'];
const UPLOAD = 'M12 16V4M7 9l5-5 5 5M4 20h16';
const MINUS = 'M5 12h14';
const PLUS = 'M12 5v14M5 12h14';

// An icon of a given drawing, where the generator's icon picks one at random.
function glyph(h, path, size, colour, construct) {
  return h.el('svg', { width: size + 'px', height: size + 'px', 'flex-shrink': '0' }, [],
    { construct, svg: { path, colour }, size: true });
}

function sectionHead(r, h, title) {
  return h.txt('h2', title, HEADING, 'heading');
}

function dot(h, size, colour, construct) {
  return h.el('span', { width: size + 'px', height: size + 'px', 'border-radius': '50%',
    'flex-shrink': '0', 'background-color': colour }, [], { construct, size: true });
}

// Inbox rows: an avatar, a sender and a time on one line, a subject cut with an ellipsis below,
// an unread dot at the end; rows parted by divider lines.
export function inbox(r, accent, h) {
  const rows = [];
  for (let i = 0; i < h.rint(r, 3, 5); i++) {
    const unread = r.chance(0.4);
    const when = h.pick(r, ['9:41 AM', 'Yesterday', '2h ago', 'Mon', 'Mar 3']);
    rows.push(h.row({ gap: '12px', 'align-items': 'center', padding: '12px 16px',
      'border-bottom': '1px solid #f3f4f6',
      'background-color': unread ? '#f9fafb' : '#ffffff' }, [
      h.avatar(r, 40),
      h.column({ gap: '2px', 'flex-grow': '1', 'min-width': '0' }, [
        h.row({ 'justify-content': 'space-between', 'align-items': 'baseline', gap: '8px' }, [
          h.txt('span', h.pick(r, h.NAMES), { 'font-size': '14px', 'line-height': '20px',
            'font-weight': unread ? '600' : '500', color: '#111827' }, 'inbox-sender'),
          h.txt('span', when, { ...SMALL, 'font-size': '12px', 'flex-shrink': '0' },
            'timestamp'),
        ], 'inbox-head'),
        h.txt('span', h.words(r, 6, 14), { display: 'block', 'white-space': 'nowrap',
          overflow: 'hidden', 'text-overflow': 'ellipsis', 'font-size': '14px',
          'line-height': '20px', color: '#6b7280' }, 'truncated-text'),
      ], 'inbox-text'),
      unread ? dot(h, 8, accent, 'unread-dot') : h.el('span', { width: '8px', height: '8px',
        'flex-shrink': '0' }, [], { construct: 'unread-space' }),
    ], 'inbox-row', { paddable: true }));
  }
  return h.column({ padding: '32px 64px', gap: '16px' }, [
    sectionHead(r, h, h.pick(r, ['Inbox', 'Messages', 'Notifications'])),
    h.el('div', { display: 'flex', 'flex-direction': 'column', width: '640px',
      border: '1px solid #e5e7eb', 'border-radius': '12px', overflow: 'hidden' }, rows,
    { construct: 'data-list', flex: true }),
  ], 'inbox');
}

// An activity feed: markers on a vertical line, each with what happened and when. The line is
// either a thin box stretched in each item's marker column or one line placed absolutely behind
// all the markers.
export function timeline(r, accent, h) {
  const absolute = r.chance(0.5);
  const items = [];
  const n = h.rint(r, 3, 5);
  for (let i = 0; i < n; i++) {
    const marker = h.el('span', { display: 'flex', 'align-items': 'center',
      'justify-content': 'center', width: '32px', height: '32px', 'border-radius': '50%',
      'flex-shrink': '0', 'background-color': i === 0 ? accent : '#f3f4f6',
      border: '4px solid #ffffff' }, [h.icon(r, 14, i === 0 ? '#ffffff' : '#6b7280')],
    { construct: 'timeline-marker', size: true });
    const rail = absolute ? [marker] : [marker, ...(i < n - 1 ? [h.el('span', { width: '2px',
      'flex-grow': '1', 'background-color': '#e5e7eb' }, [], { construct: 'timeline-line' })]
      : [])];
    items.push(h.row({ gap: '12px', 'align-items': 'stretch' }, [
      h.column({ 'align-items': 'center', width: '32px', 'flex-shrink': '0' }, rail,
        'timeline-rail'),
      h.column({ gap: '2px', padding: '4px 0 20px' }, [
        h.txt('p', h.pick(r, h.NAMES) + ' ' + h.words(r, 2, 5).toLowerCase(), BODY,
          'timeline-text'),
        h.txt('span', h.pick(r, ['Just now', '3 hours ago', 'Yesterday at 4:12 PM',
          'Apr 12, 2026']), SMALL, 'timestamp'),
      ], 'timeline-body'),
    ], 'timeline-item'));
  }
  const kids = absolute ? [h.el('span', { position: 'absolute', left: '15px', top: '16px',
    bottom: '36px', width: '2px', 'background-color': '#e5e7eb' }, [],
  { construct: 'timeline-line' }), ...items] : items;
  return h.column({ padding: '32px 64px', gap: '16px' }, [
    sectionHead(r, h, h.pick(r, ['Activity', 'Recent activity', 'History'])),
    h.el('div', { position: 'relative', display: 'flex', 'flex-direction': 'column',
      width: '560px' }, kids, { construct: 'timeline', flex: true }),
  ], 'activity');
}

// Plans side by side in a table: a feature per row, a check or a cross (or a value) per plan.
export function comparison(r, accent, h) {
  const plans = ['Free', 'Pro', 'Business'].slice(0, h.rint(r, 2, 3));
  const head = h.el('tr', {}, ['', ...plans].map((name, i) => h.el('th', {
    padding: '12px 16px', 'text-align': i ? 'center' : 'left', 'font-size': '14px',
    'line-height': '20px', 'font-weight': '600', color: i === 2 ? accent : '#111827',
    'border-bottom': '1px solid #e5e7eb' }, [], { text: name || undefined,
    construct: 'table-head' })), { construct: 'table-row' });
  const features = ['Projects', 'Team members', 'Custom domains', 'Analytics', 'Priority support',
    'Single sign-on'];
  const rows = [head];
  for (let k = 0; k < h.rint(r, 3, 6); k++) {
    const cells = [h.el('td', { padding: '12px 16px', 'font-size': '14px', 'line-height': '20px',
      color: '#374151', 'border-bottom': '1px solid #f3f4f6' }, [],
    { text: features[k], construct: 'table-cell' })];
    for (let i = 0; i < plans.length; i++) {
      const yes = i > 0 ? r.chance(0.8) : r.chance(0.4);
      const inner = r.chance(0.2)
        ? h.txt('span', h.pick(r, ['3', '10', 'Unlimited']), { 'font-size': '14px',
          'line-height': '20px', color: '#111827' }, 'cell-text')
        : glyph(h, yes ? CHECK : CROSS, 18, yes ? accent : '#d1d5db',
          yes ? 'check-icon' : 'cross-icon');
      cells.push(h.el('td', { padding: '12px 16px', 'text-align': 'center',
        'border-bottom': '1px solid #f3f4f6' }, [h.el('div', { display: 'flex',
        'justify-content': 'center' }, [inner], { construct: 'cell-content' })],
      { construct: 'table-cell' }));
    }
    rows.push(h.el('tr', {}, cells, { construct: 'table-row' }));
  }
  return h.column({ padding: '40px 64px', gap: '20px', 'align-items': 'flex-start' }, [
    sectionHead(r, h, 'Compare plans'),
    h.el('table', { width: '720px', 'border-collapse': 'collapse' },
      [h.el('tbody', {}, rows, { construct: 'table-body' })], { construct: 'comparison-table' }),
  ], 'comparison');
}

// A banner split in two: an image on one side, a heading, text and a button on the other.
export function splitBanner(r, accent, h) {
  const image = h.el('img', { width: '480px', height: '320px', 'border-radius': '16px',
    'object-fit': 'cover', 'flex-shrink': '0' }, [], { construct: 'split-image',
    img: h.rint(r, 0, 359), size: true });
  const copy = h.column({ gap: '16px', 'align-items': 'flex-start', 'flex-grow': '1' }, [
    h.txt('span', h.pick(r, ['Why teams switch', 'Built for speed', 'Made to share']), {
      'font-size': '13px', 'line-height': '18px', 'font-weight': '600', color: accent,
      'text-transform': 'uppercase', 'letter-spacing': '1px' }, 'eyebrow'),
    h.txt('h2', h.words(r, 4, 7), { ...HEADING, 'font-size': '32px', 'line-height': '40px' },
      'heading'),
    h.txt('p', h.words(r, 16, 28) + '.', { ...BODY, 'font-size': '16px', 'line-height': '26px' },
      'paragraph'),
    h.button(r, h.pick(r, ['Learn more', 'See how it works', 'Read the story']), 'primary',
      accent),
  ], 'split-copy');
  const imageLeft = r.chance(0.5);
  return h.row({ gap: '48px', 'align-items': 'center', padding: '48px 64px' },
    imageLeft ? [image, copy] : [copy, image], 'split-banner',
    { alignable: ['align-items', 'flex-start'] });
}

// Customers' logos in grey: a mark and a word each, spread over a row.
export function logoCloud(r, accent, h) {
  const names = ['Acme', 'Globex', 'Initech', 'Umbrella', 'Hooli', 'Vandelay', 'Stark'];
  const logos = [];
  for (let i = 0; i < h.rint(r, 4, 6); i++) {
    logos.push(h.row({ gap: '8px', 'align-items': 'center' }, [
      h.icon(r, 24, '#9ca3af', 'logo-mark'),
      h.txt('span', names[i], { 'font-size': '20px', 'line-height': '28px', 'font-weight': '700',
        color: '#9ca3af', 'letter-spacing': '-0.5px' }, 'logo-word'),
    ], 'logo'));
  }
  return h.column({ padding: '32px 64px', gap: '20px', 'align-items': 'center' }, [
    h.txt('p', h.pick(r, ['Trusted by teams at', 'Used by thousands of companies',
      'Loved by teams everywhere']), { ...BODY, color: '#6b7280', 'font-weight': '500' },
    'logo-cloud-title'),
    h.row({ gap: '48px', 'align-items': 'center', 'justify-content': 'center',
      'flex-wrap': 'wrap' }, logos, 'logo-cloud'),
  ], 'logo-section');
}

// A sign-up for news: an email field and its button on one line, fine print below.
export function newsletter(r, accent, h) {
  const field = h.el('input', { 'flex-grow': '1', height: '44px', padding: '0 14px',
    border: '1px solid #d1d5db', 'border-radius': '8px', 'font-size': '14px',
    'font-family': 'inherit', 'background-color': '#ffffff', color: '#111827' }, [],
  { construct: 'input', size: true, attrs: { type: 'email', placeholder: 'you@example.com' } });
  const send = h.button(r, h.pick(r, ['Subscribe', 'Sign up', 'Notify me']), 'primary', accent);
  return h.el('section', { display: 'flex', 'justify-content': 'space-between',
    'align-items': 'center', gap: '32px', margin: '32px 64px', padding: '32px 40px',
    'border-radius': '16px', 'background-color': '#f9fafb', border: '1px solid #e5e7eb' }, [
    h.column({ gap: '6px', width: '460px' }, [
      h.txt('h2', h.pick(r, ['Stay in the loop', 'Get product updates', 'Join our newsletter']),
        { ...HEADING, 'font-size': '20px', 'line-height': '28px' }, 'heading'),
      h.txt('p', h.words(r, 8, 14) + '.', BODY, 'newsletter-text'),
    ], 'newsletter-copy'),
    h.column({ gap: '8px', width: '420px' }, [
      h.row({ gap: '8px' }, [field, send], 'inline-form'),
      h.txt('span', 'We care about your data. Unsubscribe at any time.', { ...SMALL,
        'font-size': '12px', 'line-height': '16px' }, 'fine-print'),
    ], 'newsletter-form'),
  ], { construct: 'newsletter', flex: true });
}

function closeButton(r, h) {
  return h.el('button', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
    width: '32px', height: '32px', border: '0', 'border-radius': '6px',
    'background-color': 'transparent', 'flex-shrink': '0' },
  [glyph(h, CLOSE, 16, '#6b7280', 'close-icon')], { construct: 'icon-button', size: true });
}

// A dialog over a dimmed page: a title with a close button, text, and its buttons at the foot.
export function dialog(r, accent, h) {
  const danger = r.chance(0.4);
  const confirm = h.button(r, danger ? 'Delete' : h.pick(r, ['Confirm', 'Continue', 'Save']),
    'primary', danger ? '#dc2626' : accent);
  const card = h.column({ gap: '16px', width: '440px', padding: '24px',
    'background-color': '#ffffff', 'border-radius': '12px',
    'box-shadow': '0 20px 40px rgba(15, 23, 42, 0.25)' }, [
    h.row({ 'justify-content': 'space-between', 'align-items': 'flex-start', gap: '16px' }, [
      h.txt('h3', h.pick(r, ['Delete project?', 'Invite teammates', 'Discard changes?']), {
        margin: '0', 'font-size': '18px', 'line-height': '28px', 'font-weight': '600' },
      'dialog-title'),
      closeButton(r, h),
    ], 'dialog-head'),
    h.txt('p', h.words(r, 12, 22) + '.', BODY, 'dialog-text'),
    h.row({ gap: '12px', 'justify-content': 'flex-end' }, [
      h.button(r, 'Cancel', 'secondary', accent), confirm], 'button-row',
    { alignable: ['justify-content', 'flex-start'] }),
  ], 'dialog', { paddable: true });
  return h.column({ 'align-items': 'center', padding: '48px 64px',
    'background-color': 'rgba(17, 24, 39, 0.5)' }, [card], 'dialog-backdrop');
}

// Toasts stacked in a corner: an icon, a title and a line, a close button; dark or light.
export function toasts(r, accent, h) {
  const stack = [];
  for (let i = 0; i < h.rint(r, 1, 2); i++) {
    const dark = r.chance(0.5);
    stack.push(h.row({ gap: '12px', 'align-items': 'flex-start', width: '360px',
      padding: '14px 16px', 'border-radius': '10px',
      'background-color': dark ? '#111827' : '#ffffff',
      border: dark ? '0' : '1px solid #e5e7eb',
      'box-shadow': '0 10px 24px rgba(15, 23, 42, 0.18)' }, [
      glyph(h, CHECK, 20, dark ? '#4ade80' : '#16a34a', 'toast-icon'),
      h.column({ gap: '2px', 'flex-grow': '1' }, [
        h.txt('span', h.pick(r, ['Changes saved', 'Invite sent', 'File uploaded']), {
          'font-size': '14px', 'line-height': '20px', 'font-weight': '600',
          color: dark ? '#ffffff' : '#111827' }, 'toast-title'),
        h.txt('span', h.words(r, 4, 8) + '.', { ...SMALL, color: dark ? '#d1d5db' : '#6b7280' },
          'toast-text'),
      ], 'toast-copy'),
      glyph(h, CLOSE, 16, dark ? '#9ca3af' : '#6b7280', 'close-icon'),
    ], 'toast', { paddable: true }));
  }
  return h.column({ padding: '24px 64px', gap: '12px', 'align-items': 'flex-end' }, stack,
    'toast-stack', { alignable: ['align-items', 'flex-start'] });
}

// A menu opened under its button: items with icons and keyboard shortcuts, groups parted by
// divider lines.
export function menu(r, accent, h) {
  const groups = [['Edit', 'Duplicate'], ['Archive', 'Move'], ['Delete']];
  const keys = { Edit: '⌘E', Duplicate: '⌘D', Archive: '⌘A', Move: '⌘M', Delete: '⌫' };
  const items = [];
  groups.forEach((group, g) => {
    if (g) {
      items.push(r.chance(0.5)
        ? h.el('hr', { margin: '4px 0', border: '0', 'border-top': '1px solid #e5e7eb' }, [],
          { construct: 'menu-divider' })
        : h.el('div', { height: '1px', margin: '4px 0', 'background-color': '#e5e7eb' }, [],
          { construct: 'menu-divider' }));
    }
    for (const name of group) {
      const danger = name === 'Delete';
      items.push(h.row({ gap: '10px', 'align-items': 'center', padding: '8px 12px',
        'border-radius': '6px', 'background-color': name === 'Edit' ? '#f3f4f6' : 'transparent' }, [
        h.icon(r, 16, danger ? '#dc2626' : '#6b7280', 'menu-icon'),
        h.txt('span', name, { 'font-size': '14px', 'line-height': '20px', 'flex-grow': '1',
          color: danger ? '#dc2626' : '#111827' }, 'menu-label'),
        h.txt('kbd', keys[name], { 'font-family': 'inherit', 'font-size': '12px',
          'line-height': '16px', color: '#9ca3af' }, 'shortcut'),
      ], 'menu-item'));
    }
  });
  const trigger = h.el('button', { display: 'flex', 'align-items': 'center', gap: '8px',
    padding: '8px 12px', border: '1px solid #d1d5db', 'border-radius': '8px',
    'background-color': '#ffffff' }, [
    h.txt('span', 'Options', { 'font-size': '14px', 'line-height': '20px', 'font-weight': '500',
      color: '#111827' }, 'menu-trigger-label'),
    glyph(h, 'M6 9l6 6 6-6', 16, '#6b7280', 'select-chevron'),
  ], { construct: 'menu-trigger', flex: true, paddable: true });
  return h.column({ padding: '32px 64px', gap: '8px', 'align-items': 'flex-start' }, [
    trigger,
    h.column({ width: '240px', padding: '4px', 'background-color': '#ffffff',
      border: '1px solid #e5e7eb', 'border-radius': '10px',
      'box-shadow': '0 10px 24px rgba(15, 23, 42, 0.12)' }, items, 'dropdown-menu',
    { paddable: true }),
  ], 'menu-section');
}

// A month of days on a seven-column grid, with the month's name and its arrows above.
export function calendar(r, accent, h) {
  const first = h.rint(r, 0, 6);
  const days = h.pick(r, [28, 30, 31]);
  const picked = h.rint(r, 1, days);
  const today = h.rint(r, 1, days);
  const cells = [];
  const dayStyle = { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
    width: '36px', height: '36px', 'font-size': '14px', 'line-height': '20px',
    'border-radius': '50%', border: '0', padding: '0' };
  for (let i = 0; i < first; i++) {
    cells.push(h.txt('span', String(31 - first + i + 1), { ...dayStyle, color: '#d1d5db' },
      'calendar-day-outside'));
  }
  for (let d = 1; d <= days; d++) {
    const on = d === picked;
    cells.push(h.txt('button', String(d), { ...dayStyle,
      'background-color': on ? accent : 'transparent',
      color: on ? '#ffffff' : '#111827', 'font-weight': on || d === today ? '600' : '400',
      ...(d === today && !on ? { border: '1px solid ' + accent } : {}) },
    on ? 'calendar-day-selected' : 'calendar-day', { size: true }));
  }
  const weekdays = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'].map((w) => h.txt('span', w, {
    display: 'flex', 'justify-content': 'center', width: '36px', 'font-size': '12px',
    'line-height': '16px', 'font-weight': '500', color: '#6b7280' }, 'weekday'));
  const grid = (kids, construct) => h.el('div', { display: 'grid',
    'grid-template-columns': 'repeat(7, 36px)', gap: '4px' }, kids, { construct, grid: true });
  const arrow = (path) => h.el('button', { display: 'flex', 'align-items': 'center',
    'justify-content': 'center', width: '28px', height: '28px', border: '1px solid #e5e7eb',
    'border-radius': '6px', 'background-color': '#ffffff' }, [glyph(h, path, 14, '#374151',
    'calendar-arrow')], { construct: 'icon-button', size: true });
  return h.column({ padding: '32px 64px', 'align-items': 'flex-start' }, [
    h.column({ gap: '12px', padding: '16px', border: '1px solid #e5e7eb', 'border-radius': '12px',
      'background-color': '#ffffff' }, [
      h.row({ 'justify-content': 'space-between', 'align-items': 'center' }, [
        arrow(CHEVRONS[0]),
        h.txt('span', h.pick(r, ['January', 'March', 'June', 'October']) + ' 2026', {
          'font-size': '14px', 'line-height': '20px', 'font-weight': '600' }, 'calendar-month'),
        arrow(CHEVRONS[1]),
      ], 'calendar-head'),
      grid(weekdays, 'weekday-row'),
      grid(cells, 'calendar-grid'),
    ], 'calendar', { paddable: true }),
  ], 'date-picker');
}

// A drop zone for files inside a dashed border, with a file already uploading below it.
export function upload(r, accent, h) {
  const percent = h.rint(r, 15, 95);
  const prompt = h.el('p', { ...BODY, color: '#6b7280', 'text-align': 'center' }, [], {
    text: 'Click to upload or drag and drop',
    runs: [{ tag: 'a', style: { color: accent, 'font-weight': '600', 'text-decoration': 'none' },
      text: 'Click to upload', attrs: { href: '#' } }, { text: ' or drag and drop' }],
    construct: 'rich-text' });
  return h.column({ padding: '32px 64px', gap: '16px', width: '640px' }, [
    h.column({ 'align-items': 'center', gap: '8px', padding: '32px 24px',
      border: '2px dashed #d1d5db', 'border-radius': '12px', 'background-color': '#f9fafb' }, [
      h.el('div', { display: 'flex', 'align-items': 'center', 'justify-content': 'center',
        width: '44px', height: '44px', 'border-radius': '50%', 'background-color': '#eef2ff' },
      [glyph(h, UPLOAD, 22, accent, 'upload-icon')], { construct: 'icon-circle', size: true }),
      prompt,
      h.txt('span', 'SVG, PNG or JPG (max. 10 MB)', { ...SMALL, 'font-size': '12px',
        'line-height': '16px' }, 'upload-hint'),
    ], 'drop-zone', { paddable: true }),
    h.row({ gap: '12px', 'align-items': 'center', padding: '12px 16px',
      border: '1px solid #e5e7eb', 'border-radius': '10px' }, [
      h.icon(r, 20, '#6b7280', 'file-icon'),
      h.column({ gap: '6px', 'flex-grow': '1' }, [
        h.row({ 'justify-content': 'space-between' }, [
          h.txt('span', h.pick(r, ['report-q3.pdf', 'logo-final.svg', 'photo.jpg']), {
            'font-size': '14px', 'line-height': '20px', 'font-weight': '500' }, 'file-name'),
          h.txt('span', percent + '%', SMALL, 'progress-value'),
        ], 'file-head'),
        h.el('div', { height: '6px', 'border-radius': '9999px', 'background-color': '#e5e7eb' },
          [h.el('div', { width: percent + '%', height: '100%', 'border-radius': '9999px',
            'background-color': accent }, [], { construct: 'progress-fill' })],
          { construct: 'progress-track', size: true }),
      ], 'file-progress'),
    ], 'file-row', { paddable: true }),
  ], 'upload');
}

// Range sliders: a track, its filled part and a round thumb placed over the track.
export function sliders(r, accent, h) {
  const rows = [];
  for (let i = 0; i < h.rint(r, 1, 3); i++) {
    const percent = h.rint(r, 10, 90);
    rows.push(h.column({ gap: '12px' }, [
      h.row({ 'justify-content': 'space-between' }, [
        h.txt('span', h.pick(r, ['Volume', 'Budget', 'Team size', 'Brightness']), {
          'font-size': '14px', 'line-height': '20px', 'font-weight': '500' }, 'slider-label'),
        h.txt('span', String(percent), { ...SMALL, 'font-size': '14px', 'line-height': '20px' },
          'slider-value'),
      ], 'slider-head'),
      h.el('div', { position: 'relative', height: '6px', 'border-radius': '9999px',
        'background-color': '#e5e7eb' }, [
        h.el('div', { width: percent + '%', height: '100%', 'border-radius': '9999px',
          'background-color': accent }, [], { construct: 'slider-fill' }),
        h.el('span', { position: 'absolute', top: '-7px', left: `calc(${percent}% - 10px)`,
          width: '20px', height: '20px', 'border-radius': '50%', 'background-color': '#ffffff',
          border: '2px solid ' + accent, 'box-shadow': '0 1px 3px rgba(0, 0, 0, 0.2)' }, [],
        { construct: 'slider-thumb' }),
      ], { construct: 'slider-track' }),
    ], 'slider'));
  }
  return h.column({ padding: '32px 64px', gap: '28px', width: '520px' }, [
    sectionHead(r, h, h.pick(r, ['Preferences', 'Adjust', 'Limits'])), ...rows,
  ], 'sliders');
}

function stars(r, h, size) {
  const score = h.rint(r, 2, 5);
  const row = [];
  for (let i = 0; i < 5; i++) {
    row.push(glyph(h, STAR, size, i < score ? '#f59e0b' : '#d1d5db',
      i < score ? 'star-filled' : 'star-empty'));
  }
  return { score, row: h.row({ gap: '2px', 'align-items': 'center' }, row, 'star-rating') };
}

// Reviews: stars, a score and a count over each quote, cards side by side.
export function reviews(r, accent, h) {
  const cards = [];
  for (let i = 0; i < h.rint(r, 2, 3); i++) {
    const { score, row } = stars(r, h, 18);
    cards.push(h.column({ gap: '12px', width: '320px', padding: '20px',
      border: '1px solid #e5e7eb', 'border-radius': '12px' }, [
      h.row({ gap: '8px', 'align-items': 'center' }, [row, h.txt('span',
        score + '.0 · ' + h.rint(r, 3, 480) + ' reviews', SMALL, 'rating-count')], 'rating'),
      h.txt('p', h.words(r, 10, 20) + '.', BODY, 'review-text'),
      h.txt('span', h.pick(r, h.NAMES), { 'font-size': '14px', 'line-height': '20px',
        'font-weight': '600' }, 'person-name'),
    ], 'review-card', { paddable: true }));
  }
  return h.column({ padding: '40px 64px', gap: '20px' }, [
    sectionHead(r, h, 'What customers say'),
    h.row({ gap: '20px', 'align-items': 'flex-start' }, cards, 'card-grid'),
  ], 'reviews');
}

// The team on a grid: a photo, a name, a role and links to their profiles.
export function teamGrid(r, accent, h) {
  const round = r.chance(0.5);
  const people = [];
  for (let i = 0; i < h.pick(r, [4, 6, 8]); i++) {
    people.push(h.column({ gap: '4px', 'align-items': round ? 'center' : 'flex-start' }, [
      h.el('img', { width: round ? '96px' : '100%', height: round ? '96px' : '180px',
        'border-radius': round ? '50%' : '12px', 'object-fit': 'cover', margin: '0 0 8px' }, [],
      { construct: 'team-photo', img: h.rint(r, 0, 359), size: round }),
      h.txt('span', h.pick(r, h.NAMES), { 'font-size': '16px', 'line-height': '24px',
        'font-weight': '600' }, 'person-name'),
      h.txt('span', h.pick(r, ['Founder & CEO', 'Engineering', 'Product designer',
        'Customer success']), { 'font-size': '14px', 'line-height': '20px', color: accent },
      'person-role'),
      h.row({ gap: '12px', margin: '4px 0 0' }, [h.icon(r, 16, '#9ca3af', 'social-icon'),
        h.icon(r, 16, '#9ca3af', 'social-icon')], 'social-links'),
    ], 'team-member'));
  }
  return h.column({ padding: '48px 64px', gap: '24px' }, [
    sectionHead(r, h, h.pick(r, ['Meet the team', 'Our people', 'Who we are'])),
    h.el('div', { display: 'grid', 'grid-template-columns': 'repeat(4, minmax(0, 1fr))',
      gap: '32px 24px' }, people, { construct: 'team-grid', grid: true }),
  ], 'team-section');
}

// Blog posts as cards: a cover image on top, a meta line, a title, an excerpt and the author.
export function blog(r, accent, h) {
  const cards = [];
  for (let i = 0; i < 3; i++) {
    cards.push(h.el('article', { display: 'flex', 'flex-direction': 'column', width: '352px',
      border: '1px solid #e5e7eb', 'border-radius': '12px', overflow: 'hidden',
      'background-color': '#ffffff' }, [
      h.el('img', { width: '100%', height: '180px', 'object-fit': 'cover', display: 'block' }, [],
        { construct: 'cover-image', img: h.rint(r, 0, 359) }),
      h.column({ gap: '10px', padding: '20px' }, [
        h.row({ gap: '8px', 'align-items': 'center' }, [
          h.txt('span', h.pick(r, ['Product', 'Guides', 'Company']), { 'font-size': '12px',
            'line-height': '16px', 'font-weight': '600', color: accent }, 'post-category'),
          h.txt('span', '·', { ...SMALL, 'font-size': '12px', 'line-height': '16px' },
            'meta-separator'),
          h.txt('span', h.pick(r, ['Mar 16, 2026', 'Feb 2, 2026', 'Jan 9, 2026']), {
            ...SMALL, 'font-size': '12px', 'line-height': '16px' }, 'post-date'),
          h.txt('span', '·', { ...SMALL, 'font-size': '12px', 'line-height': '16px' },
            'meta-separator'),
          h.txt('span', h.rint(r, 3, 12) + ' min read', { ...SMALL, 'font-size': '12px',
            'line-height': '16px' }, 'read-time'),
        ], 'post-meta'),
        h.txt('h3', h.words(r, 4, 8), { margin: '0', 'font-size': '18px', 'line-height': '26px',
          'font-weight': '600' }, 'post-title'),
        h.txt('p', h.words(r, 12, 20) + '.', BODY, 'post-excerpt'),
        h.row({ gap: '10px', 'align-items': 'center', margin: '6px 0 0' }, [h.avatar(r, 32),
          h.txt('span', h.pick(r, h.NAMES), { 'font-size': '14px', 'line-height': '20px',
            'font-weight': '500' }, 'person-name')], 'post-author'),
      ], 'post-body', { paddable: true }),
    ], { construct: 'blog-card', flex: true }));
  }
  return h.column({ padding: '48px 64px', gap: '24px' }, [
    sectionHead(r, h, h.pick(r, ['From the blog', 'Latest posts', 'Stories'])),
    h.row({ gap: '24px', 'align-items': 'stretch' }, cards, 'card-grid'),
  ], 'blog');
}

// A code sample on a dark fill, one element per line with coloured tokens inside, under a bar
// with the file's name; and a quotation set off by a rule on its left.
export function codeAndQuote(r, accent, h) {
  const lines = [
    [{ tag: 'span', style: { color: '#c084fc' }, text: 'import' }, { text: ' { compare } ' },
      { tag: 'span', style: { color: '#c084fc' }, text: 'from' },
      { tag: 'span', style: { color: '#86efac' }, text: " 'corva'" }, { text: ';' }],
    [{ tag: 'span', style: { color: '#c084fc' }, text: 'const' }, { text: ' result = ' },
      { tag: 'span', style: { color: '#93c5fd' }, text: 'compare' }, { text: '(design, page);' }],
    [{ tag: 'span', style: { color: '#93c5fd' }, text: 'console' }, { text: '.log(result.' },
      { tag: 'span', style: { color: '#fcd34d' }, text: 'score' }, { text: ');' }],
  ].slice(0, h.rint(r, 2, 3));
  const mono = { 'font-family': '"JetBrains Mono"' };
  const monoStack = { 'font-family': '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, ' +
    'Consolas, monospace' };
  const codeLines = lines.map((runs) => h.el('div', { ...mono, 'font-size': '13px',
    'line-height': '20px', color: '#e5e7eb', 'white-space': 'pre' }, [], {
    text: runs.map((run) => run.text).join(''), runs, construct: 'code-line',
    pageStyle: monoStack }));
  const code = h.column({ width: '560px', 'border-radius': '10px', overflow: 'hidden',
    'background-color': '#0f172a' }, [
    h.row({ 'justify-content': 'space-between', 'align-items': 'center', padding: '8px 16px',
      'background-color': '#1e293b' }, [
      h.txt('span', h.pick(r, ['index.js', 'compare.ts', 'main.mjs']), { ...mono,
        'font-size': '12px', 'line-height': '16px', color: '#94a3b8' }, 'code-file',
      { pageStyle: monoStack }),
      h.txt('button', 'Copy', { padding: '2px 8px', border: '1px solid #334155',
        'border-radius': '4px', 'background-color': 'transparent', color: '#cbd5e1',
        'font-size': '12px', 'line-height': '16px' }, 'code-copy', { paddable: true }),
    ], 'code-bar'),
    h.el('pre', { margin: '0', padding: '16px', display: 'flex', 'flex-direction': 'column' },
      codeLines, { construct: 'code-block', flex: true }),
  ], 'code-sample');
  const quote = h.el('blockquote', { display: 'flex', 'flex-direction': 'column', gap: '8px',
    margin: '0', padding: '4px 0 4px 20px', 'border-left': '4px solid ' + accent,
    'max-width': '560px' }, [
    h.txt('p', h.words(r, 12, 22) + '.', { ...BODY, 'font-size': '18px', 'line-height': '28px',
      'font-style': 'italic', color: '#111827' }, 'quote'),
    h.txt('cite', '— ' + h.pick(r, h.NAMES), { ...SMALL, 'font-size': '14px',
      'line-height': '20px', 'font-style': 'normal' }, 'quote-author'),
  ], { construct: 'blockquote', flex: true });
  return h.column({ padding: '40px 64px', gap: '32px' }, [
    sectionHead(r, h, h.pick(r, ['Get started in minutes', 'Quick start', 'Install'])),
    code, quote,
  ], 'code-section');
}

// Small controls of a settings page: a number stepper and a segmented control.
export function controls(r, accent, h) {
  const step = (path) => h.el('button', { display: 'flex', 'align-items': 'center',
    'justify-content': 'center', width: '36px', height: '36px', border: '0', padding: '0',
    'background-color': '#f9fafb' }, [glyph(h, path, 14, '#374151', 'stepper-icon')],
  { construct: 'stepper-button', size: true });
  const stepper = h.el('div', { display: 'flex', 'align-items': 'center', width: '132px',
    border: '1px solid #d1d5db', 'border-radius': '8px', overflow: 'hidden' }, [
    step(MINUS),
    h.txt('span', String(h.rint(r, 1, 20)), { display: 'flex', 'align-items': 'center',
      'justify-content': 'center', 'flex-grow': '1', height: '36px', 'font-size': '14px',
      'line-height': '20px', 'font-weight': '500', 'border-left': '1px solid #d1d5db',
      'border-right': '1px solid #d1d5db' }, 'stepper-value'),
    step(PLUS),
  ], { construct: 'number-stepper', flex: true });
  const options = h.pick(r, [['Day', 'Week', 'Month'], ['List', 'Board', 'Calendar', 'Timeline'],
    ['Monthly', 'Yearly']]);
  const active = h.rint(r, 0, options.length - 1);
  const segments = options.map((name, i) => h.txt('button', name, { padding: '6px 14px',
    border: '0', 'border-radius': '6px', 'font-size': '14px', 'line-height': '20px',
    'font-weight': '500', color: i === active ? '#111827' : '#6b7280',
    'background-color': i === active ? '#ffffff' : 'transparent',
    ...(i === active ? { 'box-shadow': '0 1px 2px rgba(0, 0, 0, 0.1)' } : {}) },
  // Only the painted segment shows its padding; the others are their words on the track.
  i === active ? 'segment-active' : 'segment', { paddable: i === active }));
  const rowOf = (label, control) => h.row({ 'justify-content': 'space-between',
    'align-items': 'center', padding: '16px 0', 'border-bottom': '1px solid #e5e7eb' }, [
    h.column({ gap: '2px' }, [
      h.txt('span', label, { 'font-size': '14px', 'line-height': '20px', 'font-weight': '500' },
        'setting-label'),
      h.txt('span', h.words(r, 4, 8), SMALL, 'setting-hint'),
    ], 'setting-copy'),
    control,
  ], 'setting-row');
  return h.column({ padding: '32px 64px', width: '720px' }, [
    sectionHead(r, h, h.pick(r, ['Workspace', 'Display', 'Seats'])),
    rowOf(h.pick(r, ['Seats', 'Copies', 'Reminders']), stepper),
    rowOf(h.pick(r, ['View', 'Billing period', 'Group by']), h.row({ gap: '2px', padding: '3px',
      'border-radius': '8px', 'background-color': '#f3f4f6' }, segments, 'segmented-control',
    { paddable: true })),
  ], 'controls');
}

// A cookie notice held at the bottom of the window over whatever lies there.
export function cookieBar(r, accent, h) {
  return h.row({ position: 'fixed', left: '24px', right: '24px', bottom: '24px',
    'z-index': '10', 'justify-content': 'space-between', 'align-items': 'center', gap: '24px',
    padding: '16px 20px', 'background-color': '#ffffff', border: '1px solid #e5e7eb',
    'border-radius': '12px', 'box-shadow': '0 10px 30px rgba(15, 23, 42, 0.15)' }, [
    h.txt('p', h.words(r, 10, 16) + '.', BODY, 'cookie-text'),
    h.row({ gap: '8px', 'flex-shrink': '0' }, [h.button(r, 'Decline', 'secondary', accent),
      h.button(r, 'Accept all', 'primary', accent)], 'button-row'),
  ], 'cookie-bar', { paddable: true });
}

export const APP_SECTIONS = [inbox, timeline, comparison, splitBanner, logoCloud, newsletter,
  dialog, toasts, menu, calendar, upload, sliders, reviews, teamGrid, blog, codeAndQuote, controls,
  cookieBar];
