'use strict';
// Drives headless Chromium through a playlist page (signed in as its owner) and a mix page of
// a running server:
//   node playlist_pages.js <base url> <session id> <playlist id> <mix target> <playlist shot> <mix shot>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests, error answers), what each page shows of its cards and controls, the playlist
// header's count before and after the first entry is removed, and the add page's word on an
// empty search.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function pageState() {
  const data = document.getElementById('playlist_data');
  return {
    title: document.title,
    heading: (document.querySelector('.flex-left h3, .pure-u-2-3 h3') || {}).textContent || '',
    cards: document.querySelectorAll('.pure-u-md-1-4 > .h-box').length,
    loadedThumbnails: Array.from(document.querySelectorAll('img.thumbnail')).filter((i) => i.naturalWidth > 0).length,
    removeButtons: document.querySelectorAll('button[data-onclick="remove_playlist_item"]').length,
    controls: Array.from(document.querySelectorAll('.button-container a')).map((a) => a.getAttribute('href')),
    playlistData: data ? JSON.parse(data.textContent) : null,
    navigation: document.querySelectorAll('.page-nav-container').length,
  };
}

main(async () => {
  const [base, session, plid, mixTarget, playlistShot, mixShot] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    await context.addCookies([{ name: 'SID', value: session, url: base }]);
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    // The signed-in layout keeps the user's notification stream open, so the network never
    // goes idle, and the stream ends with each page: it is no part of what these pages show.
    watchPage(page, result, (url) => url.includes('/api/v1/auth/notifications'));
    const loaded = () => settled(page, { images: 'img.thumbnail', idle: false });

    const answer = await page.goto(base + '/playlist?list=' + plid, { waitUntil: 'load' });
    result.playlistStatus = answer ? answer.status() : 0;
    await loaded();
    result.playlist = await page.evaluate(pageState);
    await page.screenshot({ path: playlistShot, fullPage: true });

    // The header's count follows a removal.
    result.countBefore = await page.textContent('.playlist-count');
    await page.click('button[data-onclick="remove_playlist_item"]');
    await page.waitForFunction((n) => document.querySelectorAll('.pure-u-md-1-4 > .h-box').length === n,
                               result.playlist.cards - 1);
    result.countAfter = await page.textContent('.playlist-count');

    // An empty search on the add page says so.
    await page.goto(base + '/add_playlist_items?list=' + plid + '&q=', { waitUntil: 'load' });
    await settled(page, { images: null, idle: false });
    result.emptySearch = await page.textContent('p.notice[role="status"]');

    const mixAnswer = await page.goto(base + mixTarget, { waitUntil: 'load' });
    result.mixStatus = mixAnswer ? mixAnswer.status() : 0;
    await loaded();
    result.mix = await page.evaluate(pageState);
    await page.screenshot({ path: mixShot, fullPage: true });
  });
});
