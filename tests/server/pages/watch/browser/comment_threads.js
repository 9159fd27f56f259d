'use strict';
// Drives headless Chromium through the comments of a watch page:
//   node comment_threads.js <page url> <screenshot folder> <replies token>
// Prints one JSON object: what the browser reported of the page, the texts of the comments'
// reply links, the pinned marks (each with the text of its comment), the comments shown, then
// the text of the replies that the reply link carrying <replies token> opened, whether a
// second click hid them, the box that stands in the place of "Load more" when the next page
// fails once, and the comments shown once its button brought the next page.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

// Comments hold no video; the page's player is left alone.
const shown = { images: '#comments img', idle: true };

function comments(page) {
  return page.evaluate(() => {
    const loaded = document.querySelector('#comments .comments-loaded');
    return {
      blocks: loaded ? loaded.querySelectorAll(':scope > .pure-g[style]').length : 0,
      text: loaded ? loaded.innerText : '',
    };
  });
}

main(async () => {
  const [url, screenshots, token] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(90000);
    watchPage(page, result);
    const answer = await page.goto(url, { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    await page.waitForSelector('#comments .comments-loaded');
    await settled(page, shown);
    result.replyLinks = await page.$$eval('#comments a[data-load-replies]', (links) => links.map((a) => a.textContent));
    result.pinned = await page.$$eval('#comments .comment-pinned', (marks) =>
      marks.map((m) => ({ mark: m.innerText.trim(), comment: m.closest('.pure-g').innerText })));
    result.first = await comments(page);
    const pinned = page.locator('#comments .comment-pinned').first();
    if (await pinned.count()) {
      await pinned.scrollIntoViewIfNeeded();
      await page.locator('#comments .comments-loaded > .pure-g[style]').first()
        .screenshot({ path: screenshots + '/comment_pinned.png' });
    }

    const link = page.locator('#comments a[data-load-replies][data-continuation="' + token + '"]');
    await link.scrollIntoViewIfNeeded();
    result.openLabel = await link.textContent();
    await link.click();
    const replies = page.locator('#comments .comment-replies');
    await replies.waitFor();
    await settled(page, shown);
    result.replies = await replies.innerText();
    result.shownLabel = await link.textContent();
    await replies.screenshot({ path: screenshots + '/comment_replies.png' });
    await link.click();
    await page.waitForFunction(() => document.querySelector('#comments .comment-replies').hidden);
    result.hiddenLabel = await link.textContent();

    const more = page.locator('#comments .comments-loaded > .pure-g:not([style]) a[data-load-more]');
    await more.scrollIntoViewIfNeeded();
    await more.click();
    await page.waitForFunction((before) =>
      document.querySelectorAll('#comments .comments-loaded > .pure-g[style], #comments .comments-loaded > div > .pure-g[style]')
        .length > before, result.first.blocks);
    await settled(page, shown);
    result.more = await page.evaluate(() => document.querySelector('#comments .comments-loaded').innerText);
    await page.screenshot({ path: screenshots + '/comment_threads.png', fullPage: true });

    // Another visit whose next page fails once (502, as the server answers when the platform
    // fails), outside the report: the box of a failed load stands in the link's place, and its
    // button brings the page.
    const again = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    again.setDefaultTimeout(90000);
    let failing = true;
    await again.route(/\/api\/v1\/comments\/[^?]*\?.*continuation=/, (route) => {
      if (!failing) return route.continue();
      failing = false;
      return route.fulfill({ status: 502, contentType: 'application/json', body: '{"error":"The platform did not answer"}' });
    });
    await again.goto(url, { waitUntil: 'load' });
    await again.waitForSelector('#comments .comments-loaded');
    const failingMore = again.locator('#comments .comments-loaded > .pure-g:not([style]) a[data-load-more]');
    await failingMore.scrollIntoViewIfNeeded();
    await failingMore.click();
    await again.waitForSelector('#comments .comments-loaded .comments-failed button');
    result.moreFailed = await again.evaluate(() => {
      const section = document.getElementById('comments');
      const box = section.querySelector('.comments-loaded .comments-failed');
      return {
        message: box.querySelector('p').textContent,
        button: box.querySelector('button').textContent,
        failureText: section.getAttribute('data-failure-text'),
        retryText: section.getAttribute('data-retry-text'),
        links: section.querySelectorAll('.comments-loaded > .pure-g:not([style]) a[data-load-more]').length,
      };
    });
    await again.locator('#comments .comments-failed').scrollIntoViewIfNeeded();
    await again.screenshot({ path: screenshots + '/comment_more_failed.png' });
    await again.click('#comments .comments-failed button');
    await again.waitForFunction((before) =>
      document.querySelectorAll('#comments .comments-loaded > .pure-g[style], #comments .comments-loaded > div > .pure-g[style]')
        .length > before, result.first.blocks);
    result.moreRetried = await again.evaluate(() => ({
      text: document.querySelector('#comments .comments-loaded').innerText,
      failureShown: !!document.querySelector('#comments .comments-failed'),
    }));
  });
});
