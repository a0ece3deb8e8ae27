// The one allow-list for note HTML. It runs before imported or applied HTML is
// stored and on every render of stored HTML (viewer, editor, export frame).

import createDOMPurify, { type DOMPurify } from 'dompurify';

const TAGS = [
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'br', 'hr', 'div', 'span',
  'ul', 'ol', 'li', 'label', 'input',
  'strong', 'b', 'em', 'i', 'u', 's', 'strike', 'del', 'mark', 'sub', 'sup',
  'code', 'pre', 'blockquote',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td', 'colgroup', 'col',
  'a', 'img', 'vorn-ref',
];

const ATTRS = [
  'href', 'target', 'rel', 'title', 'src', 'alt', 'width', 'height',
  'seg', 'style', 'class', 'colspan', 'rowspan', 'colwidth', 'align', 'start',
  'type', 'checked', 'disabled', 'data-type', 'data-checked', 'data-color',
];

const LINK = /^(?:https?:|mailto:|tel:)/i;
const IMAGE = /^(?:data:image\/|https?:)/i;
// Only these declarations survive in a style attribute (text colour, highlight, alignment).
const STYLE_PROPERTY = /^(?:color|background-color|text-align|width|height)$/i;
const STYLE_VALUE = /^[#a-z0-9 .,%()-]*$/i;

let purifier: DOMPurify | null = null;

function cleanStyle(style: string): string {
  return style
    .split(';')
    .map((d) => d.trim())
    .filter((d) => {
      const at = d.indexOf(':');
      if (at < 0) return false;
      const property = d.slice(0, at).trim();
      const value = d.slice(at + 1).trim();
      return STYLE_PROPERTY.test(property) && STYLE_VALUE.test(value) && !/url\s*\(|expression/i.test(value);
    })
    .join('; ');
}

function instance(): DOMPurify {
  if (purifier) return purifier;
  const p = createDOMPurify(window);
  p.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element;
    if (typeof el.getAttribute !== 'function') return;
    const tag = el.tagName.toLowerCase();
    if (tag === 'a') {
      const href = el.getAttribute('href');
      if (href !== null && !LINK.test(href.trim())) el.removeAttribute('href');
      if (el.hasAttribute('href')) {
        el.setAttribute('target', '_blank');
        el.setAttribute('rel', 'noopener noreferrer');
      }
    } else if (el.hasAttribute('href')) {
      el.removeAttribute('href');
    }
    if (tag === 'img') {
      const src = el.getAttribute('src');
      if (src === null || !IMAGE.test(src.trim())) el.removeAttribute('src');
    } else if (el.hasAttribute('src')) {
      el.removeAttribute('src');
    }
    if (tag === 'input' && el.getAttribute('type') !== 'checkbox') el.remove();
    if (tag !== 'vorn-ref' && el.hasAttribute('seg')) el.removeAttribute('seg');
    const style = el.getAttribute('style');
    if (style !== null) {
      const kept = cleanStyle(style);
      if (kept) el.setAttribute('style', kept);
      else el.removeAttribute('style');
    }
  });
  purifier = p;
  return p;
}

/** Note HTML with everything outside the allow-list removed. */
export function sanitizeNoteHtml(html: string): string {
  if (!html) return '';
  return instance().sanitize(html, {
    ALLOWED_TAGS: TAGS,
    ALLOWED_ATTR: ATTRS,
    ALLOW_DATA_ATTR: false,
    // Links and image sources are narrowed per element in the hook.
    RETURN_TRUSTED_TYPE: false,
  }) as string;
}
