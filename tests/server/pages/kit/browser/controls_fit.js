'use strict';
// Drives headless Chromium through pages of a running server, signed in, at a desktop's width
// (1280 pixels) and a phone's (375), light and dark:
//   node controls_fit.js <server url> <session id> <screenshot folder> <English texts file> <page>...
// each <page> "<name>=<path and query>". On each it saves "<name>_<width>_<theme>.png" and
// reports, beside what page_layout.js reports (the width the document scrolls to, what runs past
// the edges, keys): each shown select's box and its form's, whether the select's content box is
// lower than a line of its text (its text cut at the bottom), each shown button of a form whose
// text runs past the button's box or past its form, and the size each banner picture of a
// channel's header is drawn at with the size of the picture itself. Prints one JSON object:
//   {"pages": [{"name": ..., "width": ..., "theme": ..., "status": ..., "scrollWidth": ...,
//    "overflowing": [...], "keys": [...], "selects": [...], "buttons": [...], "banners": [...]}, ...],
//    "console": [...], "pageErrors": [...], ...}
const fs = require('fs');
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');
const { inspect } = require('./page_layout.js');

const kWidths = [{ width: 1280, height: 800, phone: false }, { width: 375, height: 812, phone: true }];

// Runs in the page: the measures of its selects, its forms' buttons and its banners.
function measure() {
  const label = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.name ? '[name=' + e.name + ']' : '');
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
  };
  // The height of a line of text in `element`'s font, as the font itself sets it.
  const lineOf = (element) => {
    const style = getComputedStyle(element);
    const probe = document.createElement('span');
    probe.textContent = 'Ågjpqy';
    probe.style.font = style.font;
    probe.style.lineHeight = 'normal';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    document.body.appendChild(probe);
    const height = probe.getBoundingClientRect().height;
    probe.remove();
    return height;
  };

  const selects = [];
  for (const select of document.querySelectorAll('select')) {
    if (!shown(select)) continue;
    const style = getComputedStyle(select);
    const content = select.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const form = select.closest('form');
    selects.push({
      select: label(select),
      box: box(select),
      form: form ? box(form) : null,
      content: Math.round(content * 10) / 10,
      line: Math.round(lineOf(select) * 10) / 10,
    });
  }

  const buttons = [];
  for (const button of document.querySelectorAll('form button, form input[type="submit"]')) {
    if (!shown(button)) continue;
    const form = button.closest('form');
    const b = box(button);
    const f = box(form);
    const cut = button.scrollWidth > button.clientWidth + 1;
    const past = b.right > f.right + 1 || b.left < f.left - 1;
    if (cut || past)
      buttons.push(label(button) + ' "' + button.textContent.trim().slice(0, 40) + '" [' + b.left + ', ' + b.right +
                   '] in form [' + f.left + ', ' + f.right + ']' + (cut ? ', its text cut' : ''));
  }

  const banners = [];
  for (const image of document.querySelectorAll('img')) {
    if (!shown(image) || !/=w\d+-fcrop64=/.test(image.getAttribute('src') || '')) continue;
    const r = image.getBoundingClientRect();
    banners.push({ drawnWidth: Math.round(r.width), drawnHeight: Math.round(r.height),
                   naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight });
  }
  return { selects, buttons, banners };
}

main(async () => {
  const [base, sid, screenshots, englishFile, ...pages] = process.argv.slice(2);
  const keys = Object.keys(JSON.parse(fs.readFileSync(englishFile, 'utf8')));
  await withBrowser([], async (browser, result) => {
    result.pages = [];
    for (const { width, height, phone } of kWidths) {
      const context = await browser.newContext({ viewport: { width, height }, isMobile: phone, hasTouch: phone });
      await context.addCookies([{ name: 'SID', value: sid, url: base }]);
      const page = await context.newPage();
      page.setDefaultTimeout(60000);
      watchPage(page, result);
      for (const entry of pages) {
        const [name, path] = [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)];
        for (const theme of ['light', 'dark']) {
          const answer = await page.goto(base + path + (path.includes('?') ? '&' : '?') + 'dark_mode=' + theme,
                                         { waitUntil: 'load' });
          await settled(page);
          const shot = { name, width, theme, status: answer ? answer.status() : 0 };
          Object.assign(shot, await page.evaluate(inspect, { width, keys, blocks: null }));
          Object.assign(shot, await page.evaluate(measure));
          await page.screenshot({ path: screenshots + '/' + name + '_' + width + '_' + theme + '.png', fullPage: true });
          result.pages.push(shot);
        }
      }
      await context.close();
    }
  });
});
