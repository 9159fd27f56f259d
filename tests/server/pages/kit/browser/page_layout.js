'use strict';
// Drives headless Chromium through one page of a running server at a desktop and a phone width:
//   node page_layout.js <page url> <page name> <screenshot folder> <English texts file> [blocks]
// At each width it saves "<page name>_<width>.png" and reports: the answer's status, the width
// the document scrolls to, the shown elements and texts that reach past the left or right edge,
// the server's own texts that a box around them cuts short (platform texts may be folded, and
// a box that scrolls cuts nothing),
// the shown texts that are translation keys or placeholders left unfilled and, with "blocks",
// the pairs of the watch page's blocks whose boxes overlap, with what the browser reported of
// the page for the failure messages. Prints one JSON object:
//   {"widths": [{"width": 1280, "status": 200, "scrollWidth": 1280, "overflowing": [...],
//                "cut": [...], "keys": [...], "placeholders": [...], "overlaps": [...], "missingBlocks": [...],
//                "comments": true, "console": [...], ...}, ...]}
// A translation key is a token with underscores that the English texts have as a key, or a text
// of the server's own that is nothing but a key-shaped token (words joined by underscores).
const fs = require('fs');
const { withBrowser, watchPage, settled, commentsArrived, main } = require('../../../../support/browser/with_browser.js');

const kWidths = [{ width: 1280, height: 800, phone: false }, { width: 390, height: 844, phone: true }];

// The watch page's blocks: whatever shows of each must stand clear of all the others. The ones
// marked required are on every watch page of a playable video with a long description.
const kBlocks = [
  { name: 'player', selector: '#player-container', required: true },
  { name: 'title', selector: '#contents > .h-box > h1, #contents > .h-box > h3', required: true },
  { name: 'channel', selector: '.title .channel-profile', required: true },
  { name: 'subscribe', selector: '.title .button-container' },
  { name: 'published', selector: '#published-date', required: true },
  { name: 'description', selector: '#descriptionWrapper', required: true },
  { name: 'description toggle', selector: 'label[for=descexpansionbutton]', required: true },
  { name: 'music', selector: '#music-description-box, label[for=music-desc-expansion]' },
  { name: 'comments', selector: '#comments', required: true },
  { name: 'links', selector: '#watch-on-youtube, #watch-on-another-pavona-instance, #embed-link, #annotations' },
  { name: 'download', selector: 'form:has(#download_widget), p#download', required: true },
  { name: 'facts', selector: '#views, #likes, #genre, #license, #family_friendly, #allowed_regions' },
  { name: 'continue', selector: 'label[for=continue], #continue' },
  { name: 'recommendation', selector: '.pure-u-lg-1-5 > .h-box > .pure-u-1' },
];

// Runs in the page: what of it shows past the edges, the keys and placeholders among its shown
// texts, and (given blocks) the overlapping pairs of blocks.
function inspect({ width, keys, blocks }) {
  const label = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
    (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '');

  // The part of `rect`, the box of `element` or of a text in it (`inside`), that shows: cut by
  // every ancestor that clips what overflows it.
  function shown(element, rect, inside = false) {
    let box = { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
    for (let a = element; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') return null;
      if (style.clip !== 'auto' && style.position === 'absolute') return null;
      if (a === element && !inside) continue;
      const r = a.getBoundingClientRect();
      if (style.overflowX !== 'visible') box = { ...box, left: Math.max(box.left, r.left), right: Math.min(box.right, r.right) };
      if (style.overflowY !== 'visible') box = { ...box, top: Math.max(box.top, r.top), bottom: Math.min(box.bottom, r.bottom) };
      if (style.position === 'fixed') break;
    }
    return box.right - box.left >= 1 && box.bottom - box.top >= 1 ? box : null;
  }

  // Whether a box around `element` lets its content be scrolled sideways into view.
  const inScroller = (element) => {
    for (let a = element; a; a = a.parentElement)
      if (['auto', 'scroll'].includes(getComputedStyle(a).overflowX)) return true;
    return false;
  };
  const past = (box) => box.right > width + 0.5 || box.left < -0.5;
  const overflowing = [];
  const beyond = new Set();
  for (const element of document.body.querySelectorAll('*')) {
    const box = shown(element, element.getBoundingClientRect());
    if (!box || !past(box)) continue;
    beyond.add(element);
    if (!beyond.has(element.parentElement))
      overflowing.push(label(element) + ' [' + Math.round(box.left) + ', ' + Math.round(box.right) + ']');
  }

  // Texts that came from the platform (titles, names, descriptions, comments) are the
  // platform's to word; the rest are the server's own.
  const platformText = '[dir=auto], #descriptionWrapper, .comments-loaded p, #contents > .h-box > h1, .h-box > h3';
  const texts = [];
  const cut = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest('script, style, noscript, template') || !node.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const whole = range.getBoundingClientRect();
    const box = shown(parent, whole, true);
    if (!box) continue;
    const own = !parent.closest(platformText);
    texts.push({ text: node.textContent, own, element: parent });
    if (own && box.right - box.left < whole.width - 1 && !inScroller(parent))
      cut.push('text "' + node.textContent.trim().slice(0, 40) + '" in ' + label(parent) + ' [' +
               Math.round(box.right - box.left) + ' of ' + Math.round(whole.width) + ']');
    if (past(box) && !beyond.has(parent))
      overflowing.push('text "' + node.textContent.trim().slice(0, 40) + '" in ' + label(parent) +
                       ' [' + Math.round(box.left) + ', ' + Math.round(box.right) + ']');
  }
  for (const element of document.body.querySelectorAll('input, button, select, textarea')) {
    if (!shown(element, element.getBoundingClientRect())) continue;
    // A button shows its content, which the walk above took; an input button its value.
    const shownValue = element.tagName === 'INPUT' && (element.type === 'submit' || element.type === 'button');
    for (const text of [element.placeholder, shownValue ? element.value : ''])
      if (text) texts.push({ text, own: true, element });
    if (element.tagName === 'SELECT')
      for (const option of element.options) texts.push({ text: option.text, own: true, element });
  }
  const known = new Set(keys);
  const keyShown = [];
  const placeholders = [];
  for (const { text, own, element } of texts) {
    const where = ' in ' + label(element);
    for (const token of text.split(/[^A-Za-z0-9_]+/))
      if (token.includes('_') && known.has(token)) keyShown.push(token + where);
    const alone = text.trim().replace(/^[(\[:\s]+|[)\]:.\s]+$/g, '');
    if (own && /^[a-z][a-z0-9]*(_[A-Za-z0-9]+){2,}$/.test(alone) && !known.has(alone)) keyShown.push(alone + where);
    if (own && /`[A-Za-z]{1,3}`/.test(text)) placeholders.push(text.trim().slice(0, 80) + where);
  }

  const report = {
    scrollWidth: Math.max(document.documentElement.scrollWidth, document.body.scrollWidth),
    overflowing,
    cut,
    keys: keyShown,
    placeholders,
  };
  if (!blocks) return report;

  const found = [];
  report.missingBlocks = [];
  for (const block of blocks) {
    let any = false;
    for (const element of document.querySelectorAll(block.selector)) {
      const box = shown(element, element.getBoundingClientRect());
      if (!box) continue;
      any = true;
      found.push({ name: block.name + ' ' + label(element), element, box });
    }
    if (block.required && !any) report.missingBlocks.push(block.name);
  }
  report.overlaps = [];
  for (let i = 0; i < found.length; ++i) {
    for (let j = i + 1; j < found.length; ++j) {
      const a = found[i];
      const b = found[j];
      if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
      const across = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const down = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (across > 1 && down > 1) report.overlaps.push(a.name + ' / ' + b.name);
    }
  }
  return report;
}

// Runs `drive(page, shot)` once at each width, in a browser context of its own; `shot` starts
// as {width}, collects what the browser reports of the page and is added to result.widths.
async function atEachWidth(browser, result, drive) {
  result.widths = [];
  for (const { width, height, phone } of kWidths) {
    const context = await browser.newContext({ viewport: { width, height }, isMobile: phone, hasTouch: phone });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const shot = { width };
    watchPage(page, shot);
    result.widths.push(shot);
    await drive(page, shot);
    await context.close();
  }
}

// Other drivers take the page check and the widths from here.
module.exports = { inspect, atEachWidth };
if (require.main !== module) return;

main(async () => {
  const [url, name, screenshots, englishFile, mode] = process.argv.slice(2);
  const keys = Object.keys(JSON.parse(fs.readFileSync(englishFile, 'utf8')));
  const blocks = mode === 'blocks' ? kBlocks : null;
  await withBrowser([], (browser, result) => atEachWidth(browser, result, async (page, shot) => {
    const { width } = shot;
    const answer = await page.goto(url, { waitUntil: 'load' });
    shot.status = answer ? answer.status() : 0;
    if (blocks) {
      // The comments arrive after the page: the section then holds more than its link for
      // browsers without scripts.
      shot.comments = (await page.$('#comments')) !== null && (await commentsArrived(page));
    }
    await settled(page);
    Object.assign(shot, await page.evaluate(inspect, { width, keys, blocks }));
    await page.screenshot({ path: screenshots + '/' + name + '_' + width + '.png', fullPage: true });
  }));
});
