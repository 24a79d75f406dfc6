// Reads the live page and returns one compact JSON text describing its element tree (attributes,
// computed styles, layout boxes), its style sheets, its inline styles and the document metrics.
// It changes nothing in the page and runs synchronously: the value of the whole script is the
// text. The key order of every object below is part of the file format; keep it.
(function () {
  'use strict';

  const MAX_ELEMENTS = 5000;
  const MAX_TEXT_LENGTH = 500;
  const MAX_STYLESHEET_SIZE = 500000;
  const MAX_STYLESHEETS = 50;
  const MAX_INLINE_STYLES = 100;
  const MAX_ATTRIBUTE_LENGTH = 1000;

  const KEY_PROPERTIES = [
    'display', 'position', 'top', 'right', 'bottom', 'left', 'width', 'height',
    'min-width', 'min-height', 'max-width', 'max-height',
    'margin-top', 'margin-right', 'margin-bottom', 'margin-left',
    'padding-top', 'padding-right', 'padding-bottom', 'padding-left',
    'border-top-width', 'border-right-width', 'border-bottom-width', 'border-left-width',
    'border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style',
    'border-top-color', 'border-right-color', 'border-bottom-color', 'border-left-color',
    'border-radius', 'background-color', 'background-image', 'background-size',
    'background-position', 'color', 'font-family', 'font-size', 'font-weight', 'font-style',
    'line-height', 'letter-spacing', 'text-align', 'text-decoration', 'text-transform',
    'overflow', 'overflow-x', 'overflow-y', 'opacity', 'visibility', 'z-index',
    'flex-direction', 'flex-wrap', 'justify-content', 'align-items', 'align-self',
    'flex-grow', 'flex-shrink', 'flex-basis', 'grid-template-columns', 'grid-template-rows',
    'grid-column', 'grid-row', 'gap', 'box-shadow', 'transform', 'transition', 'white-space',
    'word-break', 'text-overflow', 'box-sizing', 'float', 'clear',
  ];

  // Computed values that say nothing beyond the default; left out to keep the file small.
  const DEFAULT_VALUES = ['none', 'normal', 'auto', '0px', 'rgba(0, 0, 0, 0)'];

  const TRUNCATED_RULES = '/* truncated: size limit reached */';
  const CROSS_ORIGIN_ERROR = 'Cross-origin stylesheet: rules not accessible';

  let elementCount = 0;

  function round2(value) {
    return Math.round(value * 100) / 100;
  }

  // Maps keyed by page-chosen names: no prototype, so a name such as "__proto__" is kept as data.
  function newMap() {
    return Object.create(null);
  }

  // At most `max` UTF-16 units, never half a character: a cut between the two halves of a
  // surrogate pair (an emoji) would leave a lone surrogate, which strict JSON readers refuse.
  function cutText(text, max) {
    if (text.length <= max) return text;
    const last = text.charCodeAt(max - 1);
    return text.substring(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
  }

  // The address as the file keeps it: without user name and password, query values emptied
  // (`?token=abc&x=1` becomes `?token=&x=`). The file is uploaded and kept, and sign-in links
  // carry their secrets in exactly these places.
  function maskedAddress(href) {
    let url;
    try {
      url = new URL(href);
    } catch (error) {
      return href;
    }
    url.username = '';
    url.password = '';
    if (url.search) {
      url.search = url.search.substring(1).split('&').map((pair) => {
        const equals = pair.indexOf('=');
        return equals < 0 ? pair : pair.substring(0, equals + 1);
      }).join('&');
    }
    return url.href;
  }

  function readAttributes(element) {
    const attributes = newMap();
    for (let i = 0; i < element.attributes.length; i++) {
      const attribute = element.attributes[i];
      if (attribute.name.startsWith('on')) continue;
      if (attribute.value.length >= MAX_ATTRIBUTE_LENGTH) continue;
      attributes[attribute.name] = attribute.value;
    }
    return attributes;
  }

  function readComputedStyles(element) {
    const styles = newMap();
    try {
      const computed = window.getComputedStyle(element);
      for (const property of KEY_PROPERTIES) {
        const value = computed.getPropertyValue(property);
        if (value && !DEFAULT_VALUES.includes(value)) styles[property] = value;
      }
    } catch (error) {
      // What was read before the failure stays.
    }
    return styles;
  }

  function readLayout(element) {
    const rect = element.getBoundingClientRect();
    return {
      x: round2(rect.x),
      y: round2(rect.y),
      width: round2(rect.width),
      height: round2(rect.height),
      offsetTop: element.offsetTop || 0,
      offsetLeft: element.offsetLeft || 0,
      scrollWidth: element.scrollWidth || 0,
      scrollHeight: element.scrollHeight || 0,
      clientWidth: element.clientWidth || 0,
      clientHeight: element.clientHeight || 0,
    };
  }

  function extractNode(node) {
    if (elementCount >= MAX_ELEMENTS) return null;
    if (node.nodeType === Node.TEXT_NODE) {
      const text = (node.textContent || '').trim();
      if (!text) return null;
      return { type: 'text', content: cutText(text, MAX_TEXT_LENGTH) };
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return null;

    elementCount++;
    const tag = node.tagName.toLowerCase();
    if (tag === 'script' || tag === 'noscript') return null;

    const result = {
      type: 'element',
      tag: tag,
      attributes: readAttributes(node),
      computedStyles: readComputedStyles(node),
      layout: readLayout(node),
    };
    const children = [];
    for (let i = 0; i < node.childNodes.length; i++) {
      if (elementCount >= MAX_ELEMENTS) break;
      const child = extractNode(node.childNodes[i]);
      if (child) children.push(child);
    }
    if (children.length > 0) result.children = children;
    return result;
  }

  function mediaText(sheet) {
    const media = sheet.media;
    if (!media) return '';
    const entries = [];
    for (let i = 0; i < media.length; i++) entries.push(media.item(i));
    return entries.join(', ');
  }

  function extractStylesheets() {
    const entries = [];
    let totalSize = 0;
    try {
      const sheets = document.styleSheets;
      const count = Math.min(sheets.length, MAX_STYLESHEETS);
      for (let i = 0; i < count; i++) {
        const sheet = sheets[i];
        const entry = {
          href: sheet.href || null,
          type: sheet.type || 'text/css',
          media: mediaText(sheet),
          disabled: !!sheet.disabled,
        };
        let rules = null;
        try {
          rules = sheet.cssRules;
        } catch (error) {
          entry.crossOrigin = true;
          entry.error = CROSS_ORIGIN_ERROR;
        }
        if (rules) {
          const texts = [];
          for (let j = 0; j < rules.length; j++) {
            const text = rules[j].cssText || '';
            totalSize += text.length;
            if (totalSize > MAX_STYLESHEET_SIZE) {
              texts.push(TRUNCATED_RULES);
              break;
            }
            texts.push(text);
          }
          entry.rules = texts;
          entry.ruleCount = rules.length;
        }
        entries.push(entry);
      }
    } catch (error) {
      // The list ends with the entries built so far.
    }
    return entries;
  }

  function extractInlineStyles() {
    const entries = [];
    try {
      const styles = document.getElementsByTagName('style');
      const count = Math.min(styles.length, MAX_INLINE_STYLES);
      for (let i = 0; i < count; i++) {
        const style = styles[i];
        let content = style.textContent || '';
        if (content.length > MAX_STYLESHEET_SIZE) {
          content = cutText(content, MAX_STYLESHEET_SIZE) + '\n/* truncated */';
        }
        entries.push({ index: i, media: style.getAttribute('media') || '', content: content });
      }
    } catch (error) {
      // The list ends with the entries built so far.
    }
    return entries;
  }

  const root = document.documentElement;
  const domTree = root ? extractNode(root) : null;
  const stylesheets = extractStylesheets();
  const inlineStyles = extractInlineStyles();

  const documentMetrics = {
    scrollWidth: root ? root.scrollWidth : 0,
    scrollHeight: root ? root.scrollHeight : 0,
    clientWidth: root ? root.clientWidth : 0,
    clientHeight: root ? root.clientHeight : 0,
    offsetWidth: root ? root.offsetWidth : 0,
    offsetHeight: root ? root.offsetHeight : 0,
    devicePixelRatio: window.devicePixelRatio || 1,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    outerWidth: window.outerWidth,
    outerHeight: window.outerHeight,
  };

  const meta = {
    title: document.title || '',
    url: maskedAddress(window.location.href),
    doctype: document.doctype ? '<!DOCTYPE ' + document.doctype.name + '>' : '',
    characterSet: document.characterSet || 'UTF-8',
    compatMode: document.compatMode,
    extractedAt: new Date().toISOString(),
    elementCount: elementCount,
    stylesheetCount: stylesheets.length,
  };

  return JSON.stringify({
    version: '1.0',
    meta: meta,
    documentMetrics: documentMetrics,
    domTree: domTree,
    stylesheets: stylesheets,
    inlineStyles: inlineStyles,
  });
})();
