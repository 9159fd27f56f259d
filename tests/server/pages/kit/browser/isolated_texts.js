'use strict';
// Drives headless Chromium through pages of a running server whose platform answers start every
// title and channel name with a right-to-left override (U+202E), and tells where such a text is
// drawn without being isolated from what surrounds it:
//   node isolated_texts.js <server url> <pages file> <screenshot folder>
// The pages file is a JSON list of {"name", "path"}. For each page it saves
// "isolated_<name>.png" and reports:
//  - "marked": how many shown texts hold the override;
//  - "unisolated": those that no element between them and their paragraph isolates (an element
//    with "dir", a bdi, an option or a text field) by itself, that is holding no other text;
//  - "turned": those after which the next letters of the same paragraph are drawn right to left,
//    the override running on past the text.
// Prints one JSON object: {"pages": [{"name", "status", "marked", "unisolated", "turned"}, ...]}.
const fs = require('fs');
const { withBrowser, watchPage, settled, commentsArrived, main } = require('../../../../support/browser/with_browser.js');

// Runs in the page.
function inspect() {
  const kOverride = '\u202E';
  const label = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
    (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '');
  const inline = (e) => ['inline', 'contents'].includes(getComputedStyle(e).display);
  // The element whose box holds the paragraph the node is drawn in.
  const paragraphOf = (node) => {
    let e = node.parentElement;
    while (e && inline(e)) e = e.parentElement;
    return e;
  };
  const isolates = (e) => e.hasAttribute('dir') || ['BDI', 'OPTION', 'TEXTAREA'].includes(e.tagName);
  const shownText = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return Array.from(range.getClientRects()).some((r) => r.width > 0 && r.height > 0);
  };

  const marked = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest('script, style, noscript, template')) continue;
    if (node.data.includes(kOverride) && shownText(node)) marked.push(node);
  }

  const unisolated = [];
  const turned = [];
  for (const node of marked) {
    const name = node.data.replace(kOverride, '').trim().slice(0, 40) + '" in ' + label(node.parentElement);
    const paragraph = paragraphOf(node);
    let isolated = false;
    for (let e = node.parentElement; e; e = e.parentElement) {
      if (isolates(e)) {
        isolated = e.textContent.replace(node.data, '').trim() === '';
        break;
      }
      if (e === paragraph) break;
    }
    if (!isolated) unisolated.push('"' + name);

    // The first two letters or digits that follow in the same paragraph, drawn side by side:
    // left to right unless the override reaches them.
    const after = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
    after.currentNode = node;
    for (let next = after.nextNode(); next; next = after.nextNode()) {
      if (paragraphOf(next) !== paragraph || next.data.includes(kOverride) || !shownText(next)) continue;
      const pair = /[A-Za-z0-9]{2}/.exec(next.data);
      if (!pair) continue;
      const box = (at) => {
        const range = document.createRange();
        range.setStart(next, at);
        range.setEnd(next, at + 1);
        return range.getBoundingClientRect();
      };
      const first = box(pair.index);
      const second = box(pair.index + 1);
      if (Math.abs(first.top - second.top) < 1 && second.left < first.left) turned.push('"' + name);
      break;
    }
  }
  return { marked: marked.length, unisolated, turned };
}

main(async () => {
  const [base, pagesFile, screenshots] = process.argv.slice(2);
  const pages = JSON.parse(fs.readFileSync(pagesFile, 'utf8'));
  await withBrowser([], async (browser, result) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    result.pages = [];
    for (const { name, path } of pages) {
      const answer = await page.goto(base + path, { waitUntil: 'load' });
      if (!(await commentsArrived(page))) throw new Error(name + ': its comments never arrived');
      await settled(page);
      const entry = { name, status: answer ? answer.status() : 0, ...(await page.evaluate(inspect)) };
      await page.screenshot({ path: screenshots + '/isolated_' + name + '.png', fullPage: true });
      result.pages.push(entry);
    }
  });
});
