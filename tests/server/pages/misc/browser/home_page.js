'use strict';
// Drives headless Chromium through the home page of a running server:
//   node home_page.js <base url> <screenshot path>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests), what the page shows (styles and icon font applied), and where a search submit
// ended up.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

main(async () => {
  const [base, screenshot] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.setDefaultTimeout(60000);
    // Nothing is recorded for the search below, so its page is an error page.
    watchPage(page, result, (url) => url !== '' && new URL(url).pathname.startsWith('/search'));

    const answer = await page.goto(base + '/', { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    await settled(page);
    result.page = await page.evaluate(() => {
      const grid = document.querySelector('.pure-g');
      const icon = document.querySelector('#searchbutton i');
      const before = icon ? getComputedStyle(icon, '::before') : null;
      return {
        title: document.title,
        gridDisplay: grid ? getComputedStyle(grid).display : '',
        start: document.documentElement.outerHTML.slice(0, 300),
        bodyMargin: getComputedStyle(document.body).marginTop,
        iconFont: before ? before.fontFamily : '',
        iconContent: before ? before.content : '',
        iconFontLoaded: document.fonts.check('16px Ionicons'),
        focused: document.activeElement ? document.activeElement.id : '',
        stylesheets: Array.from(document.styleSheets).map((s) => s.href),
      };
    });
    await page.screenshot({ path: screenshot, fullPage: true });

    // What the browser said about the home page itself; of the search, what matters is the
    // request the form sends.
    result.homeConsole = result.console.slice();
    await page.fill('#searchbox', 'cats & dogs');
    const [search] = await Promise.all([
      page.waitForRequest((r) => new URL(r.url()).pathname === '/search'),
      page.press('#searchbox', 'Enter'),
    ]);
    result.afterSearch = search.url();
    await page.waitForLoadState('load');
  });
});
