'use strict';
// Drives headless Chromium through the embed page of a running server as the desktop
// application opens it:
//   node embed_page.js <page url> <screenshot>
// Prints one JSON object: what the browser reported (console messages, page errors, failed
// requests, error answers), the requests it made, the player_data block as the application
// reads it, and how far the video played.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

main(async () => {
  const [url, screenshot] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    Object.assign(result, { requests: [], redirects: [] });
    const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    page.on('request', (r) => result.requests.push(new URL(r.url()).pathname + new URL(r.url()).search));
    page.on('response', (r) => {
      if (r.status() >= 300 && r.status() < 400) result.redirects.push(r.url() + ' -> ' + (r.headers().location || ''));
    });

    const answer = await page.goto(url, { waitUntil: 'load' });
    result.status = answer ? answer.status() : 0;
    await settled(page, { idle: false });
    result.playerData = await page.evaluate(() => document.getElementById('player_data').textContent);
    await page.waitForFunction(() => {
      const video = document.querySelector('#player video, video#player');
      return video && video.currentTime > 1.0;
    }, null, { timeout: 30000 }).catch(() => {});
    result.play = await page.evaluate(() => {
      const video = document.querySelector('#player video, video#player');
      return {
        currentTime: video ? video.currentTime : -1,
        paused: video ? video.paused : true,
        error: video && video.error ? video.error.code : null,
        currentSrc: video ? video.currentSrc : '',
        playerReady: typeof window.player === 'object' && window.player !== null,
        title: document.title,
      };
    });
    await settled(page, { idle: false });
    await page.screenshot({ path: screenshot });
  });
});
