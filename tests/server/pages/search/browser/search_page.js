'use strict';
// Drives headless Chromium through the search and hashtag pages of a running server:
//   node search_page.js <base url> <search text> <hashtag> <search screenshot> <hashtag screenshot>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests, error answers), the search page's cards, and the filter form's round trip: the
// URL its submit asked for and the form's state on the page that answered.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function formState() {
  return {
    q: document.querySelector('#filters input[name=q]').value,
    page: document.querySelector('#filters input[name=page]').value,
    checked: Array.from(document.querySelectorAll('#filters input:checked')).map((i) => i.id),
    open: document.querySelector('#filters-collapse').open,
    searchbox: document.querySelector('#searchbox').value,
    cards: document.querySelectorAll('.pure-u-md-1-4 > .h-box').length,
    title: document.title,
  };
}

main(async () => {
  const [base, text, hashtag, searchShot, hashtagShot] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(60000);
    watchPage(page, result);

    const answer = await page.goto(base + '/search?q=' + encodeURIComponent(text), { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    await settled(page);
    result.before = await page.evaluate(formState);

    await page.click('#filters-collapse summary');
    result.opened = await page.evaluate(() => document.querySelector('#filters-collapse').open);
    for (const id of ['filter-date-week', 'filter-type-video', 'filter-feature-hd', 'filter-feature-subtitles',
                      'filter-sort-views'])
      await page.check('#' + id);
    await page.screenshot({ path: searchShot, fullPage: true });

    // The answering page is the one whose address carries the filters: waiting for the load
    // state alone could see the form's own page, still loaded while the submit is under way.
    const [submitted] = await Promise.all([
      page.waitForRequest((r) => new URL(r.url()).pathname === '/search' && r.isNavigationRequest()),
      page.waitForURL((url) => url.pathname === '/search' && url.searchParams.has('date'), { waitUntil: 'load' }),
      page.click('#filters-apply button[type=submit]'),
    ]);
    result.submitted = submitted.url();
    await settled(page);
    result.after = await page.evaluate(formState);
    result.nextPage = await page.evaluate(() => {
      const next = document.querySelector('.page-next-container a');
      return next ? next.getAttribute('href') : null;
    });

    const tagAnswer = await page.goto(base + '/hashtag/' + encodeURIComponent(hashtag), { waitUntil: 'load' });
    result.hashtagStatus = tagAnswer ? tagAnswer.status() : 0;
    await settled(page);
    result.hashtag = await page.evaluate(() => ({
      title: document.title,
      cards: document.querySelectorAll('.pure-u-md-1-4 > .h-box').length,
      paginationData: JSON.parse(document.getElementById('pagination-data').textContent),
    }));
    await page.screenshot({ path: hashtagShot, fullPage: true });
  });
});
