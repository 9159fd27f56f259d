'use strict';
// Drives headless Chromium through the watch page of a video opened in a playlist or a mix:
//   node list_panel.js <page url> <screenshot folder> <picture name>
// Prints one JSON object: what the browser reported of the page (console messages, page
// errors, failed requests, error answers), the panel's entries (video id and list position of
// each link), the marked entries, the address the page went on to once the video, started by
// the driver, played to its end, and, where the marked entry has one before it, the address
// that entry's link led to and the entries marked there. The first page is opened a second time
// for that click, so that a server asking the platform again shows in its requests.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

async function panelOf(page) {
  await page.waitForSelector('#playlist li.pure-menu-selected', { timeout: 60000 });
  return page.evaluate(() => {
    const entry = (item) => {
      const link = item.querySelector('a[href]');
      const query = new URL(link.href).searchParams;
      return { v: query.get('v'), index: query.get('index'), href: link.getAttribute('href') };
    };
    const items = Array.from(document.querySelectorAll('#playlist li'));
    return {
      entries: items.map(entry),
      marked: items.filter((i) => i.classList.contains('pure-menu-selected')).map(entry),
      markedPosition: items.findIndex((i) => i.classList.contains('pure-menu-selected')),
      heading: (document.querySelector('#playlist h3') || { textContent: '' }).textContent.trim(),
      // How each entry's link is drawn: the marked one must stand out.
      looks: items.map((i) => {
        const style = getComputedStyle(i.querySelector('a[href]'));
        return style.borderLeftWidth + ' ' + style.borderLeftStyle + ' ' + style.backgroundColor;
      }),
    };
  });
}

function queryOf(url) {
  const query = new URL(url).searchParams;
  return { v: query.get('v'), list: query.get('list'), index: query.get('index'), local: query.get('local') };
}

// The pictures come from the fake media host; a page that plays fetches for as long as it plays.
const shown = { images: '#playlist img', idle: false };

main(async () => {
  const [url, screenshots, picture] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    let left = false;
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(90000);
    // The stored clips have no recorded comments. Once the first page is read, where it goes on
    // to is judged by its address alone.
    const noComments = (u) => u.includes('/api/v1/comments/');
    watchPage(page, result, (u) => left || noComments(u));
    const answer = await page.goto(url, { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    result.panel = await panelOf(page);
    await settled(page, shown);
    // Waiting for the pictures scrolled the panel through them: back to the marked entry.
    await page.evaluate(() => {
      const marked = document.querySelector('#playlist li.pure-menu-selected');
      const box = marked.closest('.pure-menu-scrollable');
      box.scrollTop += marked.getBoundingClientRect().top - box.getBoundingClientRect().top;
    });
    await page.screenshot({ path: screenshots + '/' + picture + '.png', fullPage: true });
    const box = await page.locator('#playlist').boundingBox();
    if (box) await page.screenshot({ path: screenshots + '/' + picture + '_panel.png', clip: box, fullPage: true });

    left = true;
    const start = new URL(url).searchParams.get('v');
    await page.evaluate(() => window.player.play());
    await page.waitForURL((u) => u.searchParams.get('v') !== start, { timeout: 90000 });
    result.endedAt = queryOf(page.url());

    const again = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    again.setDefaultTimeout(90000);
    watchPage(again, result, noComments);
    await again.goto(url, { waitUntil: 'load' });
    const shownAgain = await panelOf(again);
    result.markedAgain = shownAgain.marked;
    const before = shownAgain.markedPosition - 1;
    if (before >= 0) {
      await Promise.all([again.waitForNavigation({ waitUntil: 'load' }),
        again.click('#playlist li:nth-child(' + (before + 1) + ') a')]);
      result.previousAt = queryOf(again.url());
      result.previousMarked = (await panelOf(again)).marked;
      await settled(again, shown);
      await again.screenshot({ path: screenshots + '/' + picture + '_previous.png', fullPage: true });
    }
  });
});
