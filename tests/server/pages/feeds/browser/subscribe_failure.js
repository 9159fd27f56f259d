'use strict';
// Drives headless Chromium, scripts off, through a subscription that the platform's failure
// keeps from being stored, signed in with the given session:
//   node subscribe_failure.js <server url> <video id> <screenshot folder> <session> <language>
// It opens the watch page of the video in the language, clicks its Subscribe button (the form
// posts) and reads the page that answers: its status, its message, and its links. The page is
// saved as "subscribe_failed_<language>.png". Prints one JSON object:
//   {"status", "url", "lang", "message", "links": [{"href", "text"}], "scrollWidth", ...}
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

main(async () => {
  const [base, videoId, screenshots, session, language] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, javaScriptEnabled: false });
    await context.addCookies([{ name: 'SID', value: session, url: base }]);
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    await page.goto(base + '/watch?v=' + videoId + '&hl=' + language, { waitUntil: 'load' });
    await settled(page, { images: null, idle: false });
    const [answer] = await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#subscribe')]);
    await settled(page);
    result.status = answer ? answer.status() : 0;
    result.url = page.url();
    Object.assign(result, await page.evaluate(() => {
      const main = document.querySelector('#contents') || document.body;
      return {
        lang: document.documentElement.lang,
        text: main.textContent.replace(/\s+/g, ' ').trim(),
        links: Array.from(main.querySelectorAll('a')).map((a) => ({ href: a.getAttribute('href'), text: a.textContent.trim() })),
        scrollWidth: document.documentElement.scrollWidth,
      };
    }));
    await page.screenshot({ path: screenshots + '/subscribe_failed_' + language + '.png', fullPage: true });
  });
});
