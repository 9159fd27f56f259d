'use strict';
// Drives headless Chromium through the post page of a running server whose comments fail to load
// until its "Try again" button is clicked:
//   node post_comments.js <base url> <post target> <artefacts folder> <token of a thread's replies>
// Every request for the post's comments before the click is answered 502 with a JSON error, as
// the server answers when the platform fails; after it they reach the server. Prints one JSON
// object: what the browser reported, the comments section's words and button after the failure
// at a desktop's width ("failed") and at a phone's ("phone"), how many requests for the comments
// the browser made, the section once the button loaded them ("loaded"), the box the thread with
// the given token shows below it when its replies first fail to load ("repliesFailed"), and the
// replies its "Try again" opened there ("replies").
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function failureState() {
  const images = Array.from(document.querySelectorAll('img')).filter((i) => i.getClientRects().length > 0);
  const box = document.querySelector('#comments .comments-failed');
  const post = document.getElementById('post');
  return {
    message: box.querySelector('p').textContent,
    button: box.querySelector('button').textContent,
    belowPost: !!(post.compareDocumentPosition(box) & Node.DOCUMENT_POSITION_FOLLOWING),
    width: document.documentElement.scrollWidth,
    brokenImages: images.filter((i) => !(i.naturalWidth > 0)).map((i) => i.getAttribute('src')),
  };
}

main(async () => {
  const [base, target, artefacts, repliesToken] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    let failing = true;
    result.requests = 0;
    const failComments = async (context) => {
      await context.route(/\/api\/v1\/post\/[^/]+\/comments/, (route) => {
        result.requests += 1;
        if (!failing) return route.continue();
        return route.fulfill({
          status: 502,
          contentType: 'application/json',
          body: JSON.stringify({ error: 'The platform did not answer' }),
        });
      });
    };
    const open = async (context, shot) => {
      const page = await context.newPage();
      page.setDefaultTimeout(60000);
      watchPage(page, result);
      await page.goto(base + target, { waitUntil: 'load' });
      await page.waitForSelector('#comments .comments-failed button');
      await settled(page);
      const state = await page.evaluate(failureState);
      await page.screenshot({ path: artefacts + '/' + shot, fullPage: true });
      return { page, state };
    };

    const desktop = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    await failComments(desktop);
    const { page, state } = await open(desktop, 'post_comments_failed.png');
    result.failed = state;

    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
    await failComments(phone);
    result.phone = (await open(phone, 'post_comments_failed_phone.png')).state;

    failing = false;
    await page.click('#comments .comments-failed button');
    await page.waitForSelector('#comments .comments-loaded');
    await settled(page);
    result.loaded = await page.evaluate(() => {
      const images = Array.from(document.querySelectorAll('img')).filter((i) => i.getClientRects().length > 0);
      return {
        failureShown: !!document.querySelector('#comments .comments-failed'),
        text: document.getElementById('comments').textContent,
        brokenImages: images.filter((i) => !(i.naturalWidth > 0)).map((i) => i.getAttribute('src')),
      };
    });
    await page.screenshot({ path: artefacts + '/post_comments_retried.png', fullPage: true });

    // The thread's first request for its replies fails: the same box, below its comment.
    failing = true;
    const replies = page.locator('#comments a[data-load-replies][data-continuation="' + repliesToken + '"]');
    await replies.click();
    await page.waitForSelector('#comments .comments-failed');
    await settled(page);
    result.repliesFailed = await page.evaluate((token) => {
      const link = document.querySelector('#comments a[data-continuation="' + token + '"]');
      const box = document.querySelector('#comments .comments-failed');
      return {
        message: box.querySelector('p').textContent,
        button: box.querySelector('button').textContent,
        belowItsComment: link.parentNode.nextElementSibling === box,
        boxes: document.querySelectorAll('#comments .comments-failed').length,
        opened: document.querySelectorAll('#comments .comment-replies').length,
      };
    }, repliesToken);
    await page.locator('#comments .comments-failed').scrollIntoViewIfNeeded();
    await page.screenshot({ path: artefacts + '/post_comments_replies_failed.png' });

    // Its button asks again, and the replies the platform answers open below the comment.
    failing = false;
    await page.click('#comments .comments-failed button');
    await page.waitForSelector('#comments .comment-replies');
    await settled(page);
    result.replies = await page.evaluate(() => {
      const images = Array.from(document.querySelectorAll('.comment-replies img')).filter((i) => i.getClientRects().length > 0);
      return {
        text: Array.from(document.querySelectorAll('#comments .comment-replies')).map((e) => e.textContent).join(' '),
        opened: document.querySelectorAll('#comments .comment-replies').length,
        failureShown: !!document.querySelector('#comments .comments-failed'),
        scripts: Array.from(document.querySelectorAll('script[src*="/js/comments"], script[src*="/js/post"]'))
          .map((e) => e.getAttribute('src')),
        brokenImages: images.filter((i) => !(i.naturalWidth > 0)).map((i) => i.getAttribute('src')),
      };
    });
    await page.locator('#comments .comment-replies').first().scrollIntoViewIfNeeded();
    await page.screenshot({ path: artefacts + '/post_comments_replies.png' });
  });
});
