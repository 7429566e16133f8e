// Checks that run in the page for the accessibility tests: axe-core's rules, text contrast against
// the background really behind each text, the focus outline of every control, and controls cut
// off by a box that clips them. install() defines them in the page after each load.
'use strict';

const axe = require('axe-core');

// A computed colour ("rgb(...)" or "rgba(...)") as [r, g, b, alpha].
function parseColour(text) {
  const m = /rgba?\(([^)]*)\)/.exec(text || '');
  if (!m) return [0, 0, 0, 0];
  const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
}

// A colour laid over an opaque one.
function over(top, under) {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
}

// WCAG's contrast ratio of two opaque colours.
function contrastRatio(a, b) {
  const luminance = (c) => {
    const [r, g, bl] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
  return Math.round(((x + 0.05) / (y + 0.05)) * 100) / 100;
}

// The colour behind an element: its own background and its ancestors', laid over one another down
// to the first opaque one.
function behind(node) {
  const layers = [];
  for (let at = node; at; at = at.parentElement) {
    const colour = parseColour(getComputedStyle(at).backgroundColor);
    if (colour[3] > 0) layers.push(colour);
    if (colour[3] >= 1) break;
  }
  let colour = [0, 0, 0, 1];
  for (let i = layers.length - 1; i >= 0; i -= 1) colour = over(layers[i], colour);
  return colour;
}

function hex(colour) {
  return '#' + colour.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
}

// An element as tag#id.classes, for messages.
function describe(node) {
  const id = node.id ? '#' + node.id : '';
  const cls = typeof node.className === 'string' && node.className.trim() ? '.' + node.className.trim().split(/\s+/).join('.') : '';
  const label = node.getAttribute('aria-label') || node.getAttribute('data-tab') || node.getAttribute('data-value');
  return node.tagName.toLowerCase() + id + cls + (label ? `[${label}]` : '');
}

// Every text shown, with its colour against the background behind it, its contrast and whether it
// passes WCAG AA (4.5:1; 3:1 for large text, 24 px or 18.66 px bold). Text of greyed rows and
// disabled controls is left out: WCAG asks nothing of inactive controls.
function textContrasts() {
  const inactive = (node) => !!node.closest('.row.off, :disabled, [aria-disabled="true"]');
  const opacity = (node) => {
    let value = 1;
    for (let at = node; at; at = at.parentElement) value *= Number(getComputedStyle(at).opacity);
    return value;
  };
  const seen = [];
  const judge = (node, text, colour) => {
    const style = getComputedStyle(node);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const background = behind(node);
    let fg = over(colour, background);
    const alpha = opacity(node);
    if (alpha < 1) fg = over(fg.slice(0, 3).concat(alpha), background);
    const contrast = contrastRatio(fg, background);
    const need = large ? 3 : 4.5;
    seen.push({ where: describe(node), text: text.slice(0, 32), colour: hex(fg), background: hex(background), contrast, need, ok: contrast >= need });
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.trim();
    const box = node.parentElement;
    if (!text || !box || box.closest('[hidden], .sprite, option, script')) continue;
    if (!box.getClientRects().length || getComputedStyle(box).visibility !== 'visible' || inactive(box)) continue;
    judge(box, text, parseColour(getComputedStyle(box).color));
  }
  // Words that are no text nodes: a list's chosen entry, a field's value or its placeholder.
  for (const field of document.querySelectorAll('select, input')) {
    if (field.closest('[hidden]') || !field.getClientRects().length || inactive(field)) continue;
    if (field.tagName === 'SELECT') {
      const option = field.options[field.selectedIndex];
      if (option) judge(field, option.textContent, parseColour(getComputedStyle(field).color));
    } else if (field.value) {
      judge(field, field.value, parseColour(getComputedStyle(field).color));
    } else if (field.placeholder) {
      judge(field, field.placeholder, parseColour(getComputedStyle(field, '::placeholder').color));
    }
  }
  return seen;
}

// The controls a key press or a controller can reach, in document order.
function focusableControls() {
  const all = document.querySelectorAll('button, select, input, textarea, a[href], [tabindex]');
  return Array.from(all).filter((node) => {
    if (node.disabled || node.tabIndex < 0 || node.closest('[hidden]')) return false;
    const rect = node.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0 && getComputedStyle(node).visibility === 'visible';
  });
}

// What shows of a rectangle once every clipping ancestor of the node (overflow other than visible)
// and the window have cut it; null when nothing shows.
function visiblePart(rect, node) {
  let box = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  const cut = (other) => {
    box = {
      left: Math.max(box.left, other.left),
      top: Math.max(box.top, other.top),
      right: Math.min(box.right, other.right),
      bottom: Math.min(box.bottom, other.bottom),
    };
  };
  for (let at = node.parentElement; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const outer = at.getBoundingClientRect();
    const left = outer.left + at.clientLeft;
    const top = outer.top + at.clientTop;
    cut({ left, top, right: left + at.clientWidth, bottom: top + at.clientHeight });
  }
  cut({ left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  return box.right > box.left && box.bottom > box.top ? box : null;
}

// Focuses every control as the keyboard would and reports each whose focus outline does not show
// whole: no outline, thinner than 2 px, under 3:1 against the colour around it, or cut by a box.
// Expects the page to be in keyboard mode (a key was pressed). Puts the focus back where it was.
function focusOutlineProblems() {
  const before = document.activeElement;
  const problems = [];
  const controls = focusableControls();
  for (const node of controls) {
    node.focus();
    const name = describe(node);
    if (document.activeElement !== node) {
      problems.push(`${name} takes no focus`);
      continue;
    }
    const style = getComputedStyle(node);
    const width = parseFloat(style.outlineWidth);
    if (style.outlineStyle === 'none' || !(width >= 2)) {
      problems.push(`${name} shows no focus outline`);
      continue;
    }
    const around = behind(node.parentElement);
    const contrast = contrastRatio(over(parseColour(style.outlineColor), around), around);
    if (contrast < 3) problems.push(`${name}: focus outline ${contrast}:1 against ${hex(around)}`);
    const reach = parseFloat(style.outlineOffset) + width;
    const rect = node.getBoundingClientRect();
    const ring = { left: rect.left - reach, top: rect.top - reach, right: rect.right + reach, bottom: rect.bottom + reach };
    const shown = visiblePart(ring, node);
    const cut = !shown || ['left', 'top', 'right', 'bottom'].filter((side) => Math.abs(shown[side] - ring[side]) > 0.5);
    if (cut === true || cut.length) problems.push(`${name}: focus outline cut ${cut === true ? 'whole' : 'at ' + cut.join(', ')}`);
  }
  if (before && before.focus) before.focus();
  return { count: controls.length, problems };
}

// Scrolls to every control in turn and reports each that can't be brought wholly into view (a box
// clips it for good, or the window has no room for it).
function unreachableControls() {
  const problems = [];
  for (const node of focusableControls()) {
    node.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const rect = node.getBoundingClientRect();
    const shown = visiblePart(rect, node);
    const whole = shown && ['left', 'top', 'right', 'bottom'].every((side) => Math.abs(shown[side] - rect[side]) <= 0.5);
    if (!whole) problems.push(`${describe(node)} can't be brought into view (${Math.round(rect.width)}x${Math.round(rect.height)})`);
  }
  for (const box of document.querySelectorAll('.main, .page')) box.scrollTop = 0;
  return problems;
}

const IN_PAGE = [parseColour, over, contrastRatio, behind, hex, describe, textContrasts, focusableControls, visiblePart, focusOutlineProblems, unreachableControls];

// Defines axe and the checks above in the page; again after every load of the page.
async function install(page) {
  await page.evaluate(axe.source);
  const names = IN_PAGE.map((f) => f.name).join(', ');
  await page.evaluate(`(() => {\n${IN_PAGE.map(String).join('\n')}\nObject.assign(window, { ${names} });\n})()`);
}

module.exports = { install, textContrasts, focusOutlineProblems, unreachableControls, focusableControls };
