'use strict';
// Drives headless Chromium through the pages of two long playlists of a running server:
//   node playlist_paging.js <base url> <platform playlist target> <own playlist target> <shot folder>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests, error answers) and, for the platform playlist's page, the own playlist's first page
// and the page its "Next page" link leads to, the videos of the cards in order and the page
// links of the bars.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function pageState() {
  const links = (selector) => Array.from(document.querySelectorAll(selector)).map((a) => a.getAttribute('href'));
  return {
    url: window.location.pathname + window.location.search,
    videos: Array.from(document.querySelectorAll('.pure-u-md-1-4 > .h-box')).map((card) => {
      const link = card.querySelector('.video-card-row > a[href^="/watch?"]');
      return link ? new URL(link.href).searchParams.get('v') : '<no link>';
    }),
    loadedThumbnails: Array.from(document.querySelectorAll('img.thumbnail')).filter((i) => i.naturalWidth > 0).length,
    next: links('.page-next-container a'),
    previous: links('.page-prev-container a'),
  };
}

main(async () => {
  const [base, platformTarget, ownTarget, shots] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    const loaded = () => settled(page, { images: 'img.thumbnail' });

    await page.goto(base + platformTarget, { waitUntil: 'load' });
    await loaded();
    result.platform = await page.evaluate(pageState);
    await page.screenshot({ path: shots + '/long_platform_playlist.png', fullPage: true });

    await page.goto(base + ownTarget, { waitUntil: 'load' });
    await loaded();
    result.own = await page.evaluate(pageState);

    // The bar below the grid, where a reader who went through the page finds it.
    const next = page.locator('.page-next-container a').last();
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), next.click()]);
    await loaded();
    result.ownNext = await page.evaluate(pageState);
    await page.screenshot({ path: shots + '/long_own_playlist_page_2.png', fullPage: true });
  });
});
