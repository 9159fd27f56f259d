'use strict';
// Drives headless Chromium through the channel pages of a running server:
//   node channel_pages.js <base url> <recorded channel target> <hand-made channel target>
//                         <community target> <post target> <artefacts folder>
//                         <community target with reply links>
// The recorded channel's page at a desktop's width, and at a phone's in the dark theme; then
// the hand-made channel's page and every page its tab links and sort links lead to, followed
// from page to page; then the community pages and the post page at both widths. Prints one JSON object: what the
// browser reported (console messages, page errors, failed requests, error answers) and, per
// page, its status, title, cards, images loaded and not, and how wide it is drawn.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function pageState() {
  const images = Array.from(document.querySelectorAll('img')).filter((i) => i.getClientRects().length > 0);
  return {
    title: document.title,
    name: (document.querySelector('.channel-name') || {}).textContent || '',
    cards: document.querySelectorAll('.pure-u-md-1-4').length,
    images: images.length,
    brokenImages: images.filter((i) => !(i.naturalWidth > 0)).map((i) => i.getAttribute('src')),
    width: document.documentElement.scrollWidth,
    links: Array.from(document.querySelectorAll('.pure-g.h-box > .pure-u-1-2 a'))
      .map((a) => a.getAttribute('href'))
      .filter((href) => href && href.startsWith('/channel/')),
    dark: document.body.classList.contains('dark-theme'),
  };
}

main(async () => {
  const [base, recorded, handmade, community, post, artefacts, replied] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    result.pages = {};
    result.dialogs = [];
    const watch = (page) => {
      watchPage(page, result);
      page.on('dialog', (dialog) => {
        result.dialogs.push(dialog.message());
        dialog.dismiss();
      });
    };
    const visit = async (page, target, shot) => {
      const answer = await page.goto(base + target, { waitUntil: 'load' });
      await settled(page);
      const state = await page.evaluate(pageState);
      state.status = answer ? answer.status() : 0;
      if (shot) await page.screenshot({ path: artefacts + '/' + shot, fullPage: true });
      return state;
    };

    const desktop = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await desktop.newPage();
    page.setDefaultTimeout(60000);
    watch(page);
    result.recorded = await visit(page, recorded, 'channel_page.png');

    // A phone in the dark theme (the visitor's preferences cookie).
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
    await phone.addCookies([{ name: 'PREFS', value: encodeURIComponent(JSON.stringify({ dark_mode: 'dark' })), url: base }]);
    const phonePage = await phone.newPage();
    phonePage.setDefaultTimeout(60000);
    watch(phonePage);
    result.phone = await visit(phonePage, recorded, 'channel_page_phone_dark.png');

    // Every tab link and sort link, followed from page to page.
    const queue = [handmade];
    const seen = new Set(queue);
    while (queue.length > 0 && seen.size <= 40) {
      const target = queue.shift();
      const state = await visit(page, target, target === handmade ? 'handmade_channel.png' : null);
      result.pages[target] = state;
      for (const link of state.links) {
        if (!seen.has(link)) {
          seen.add(link);
          queue.push(link);
        }
      }
    }
    result.community = await visit(page, community, 'community_page.png');
    result.post = await visit(page, post, 'post_page.png');
    result.replied = await visit(page, replied, 'community_replies.png');
    result.communityPhone = await visit(phonePage, replied, 'community_replies_phone_dark.png');
    result.postPhone = await visit(phonePage, post, 'post_page_phone_dark.png');
  });
});
