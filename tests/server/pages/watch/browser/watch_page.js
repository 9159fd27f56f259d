'use strict';
// Drives headless Chromium through the watch page of a running server:
//   node watch_page.js <page url> <screenshot folder>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests, error answers), how far the video played, where the audio-mode link led and how
// far that page played, and the comments section of the page as a browser without scripts
// sees it after following its link.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

async function played(page) {
  await page.waitForFunction(() => {
    const video = document.querySelector('#player video, video#player');
    return video && video.currentTime > 1.0;
  }, null, { timeout: 30000 }).catch(() => {});
  return page.evaluate(() => {
    const video = document.querySelector('#player video, video#player');
    return {
      currentTime: video ? video.currentTime : -1,
      error: video && video.error ? video.error.code : null,
      playerReady: typeof window.player === 'object' && window.player !== null,
      title: document.title,
    };
  });
}

// The comments' avatars, asked of the fake media host through the image proxy while the video
// streams from it, do not arrive within the test's patience: the page counts as settled
// without its images.
const shown = { images: null, idle: false };

main(async () => {
  const [url, screenshots] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    result.requests = [];
    const watch = (page) => {
      watchPage(page, result);
      page.on('request', (r) => result.requests.push(new URL(r.url()).pathname + new URL(r.url()).search));
    };

    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(60000);
    watch(page);
    const answer = await page.goto(url, { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    result.play = await played(page);
    await settled(page, shown);
    await page.screenshot({ path: screenshots + '/watch_page.png', fullPage: true });

    // The mode link: the same video in audio mode.
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#link-pv-listen')]);
    result.listenUrl = page.url();
    result.listenPlay = await played(page);
    await settled(page, shown);
    await page.screenshot({ path: screenshots + '/watch_page_audio.png' });

    // Without scripts: the comments link of the page leads to the page made with its comments.
    const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 900 } });
    const still = await context.newPage();
    watch(still);
    await still.goto(url, { waitUntil: 'load' });
    await settled(still, shown);
    const link = await still.$('#comments noscript a, #comments a[href*="nojs=1"]');
    result.noscriptHref = link ? await link.getAttribute('href') : null;
    if (result.noscriptHref) {
      await still.goto(new URL(result.noscriptHref, url).toString(), { waitUntil: 'load' });
      await settled(still, shown);
      result.noscriptComments = await still.evaluate(() => {
        const section = document.getElementById('comments');
        return section ? section.innerHTML : null;
      });
      await still.screenshot({ path: screenshots + '/watch_page_noscript.png', fullPage: true });
    }
    await context.close();
  });
});
