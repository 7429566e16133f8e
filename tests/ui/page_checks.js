// Checks that run in the page for the look tests.
'use strict';

// Runs in the page: every visible text that is cut off or pushed out of the window.
function overflowing() {
  const problems = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.nodeValue.trim()) continue;
    let box = node.parentElement;
    if (!box || box.closest('[hidden], .sprite') || !box.getClientRects().length) continue;
    while (box.parentElement && getComputedStyle(box).display === 'inline') box = box.parentElement;
    const style = getComputedStyle(box);
    const range = document.createRange();
    range.selectNodeContents(node);
    const rect = range.getBoundingClientRect();
    const name = `${box.tagName.toLowerCase()}${box.id ? '#' + box.id : ''} "${node.nodeValue.trim().slice(0, 40)}"`;
    if (rect.left < -1 || rect.right > innerWidth + 1) problems.push(`${name} leaves the window`);
    if (style.textOverflow !== 'ellipsis' && box.scrollWidth > box.clientWidth + 1 && style.overflowX !== 'auto') {
      problems.push(`${name} is wider than its box (${box.scrollWidth} > ${box.clientWidth})`);
    }
  }
  return problems;
}



// Runs in the page: pairs of visible boxes among the given selectors that overlap each other.
function overlapping(selectors) {
  const boxes = [];
  for (const selector of selectors) {
    for (const node of document.querySelectorAll(selector)) {
      if (node.closest('[hidden]') || !node.getClientRects().length) continue;
      const rect = node.getBoundingClientRect();
      if (rect.width && rect.height) boxes.push({ name: selector + (node.id ? '#' + node.id : ''), rect });
    }
  }
  const problems = [];
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const a = boxes[i].rect;
      const b = boxes[j].rect;
      const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (across > 1 && down > 1) problems.push(`${boxes[i].name} overlaps ${boxes[j].name}`);
    }
  }
  return problems;
}
module.exports = { overflowing, overlapping };
