'use strict';
// Drives headless Chromium through the feeds of a running server, at a desktop's and a phone's
// width, signed in with the session of the width's own account:
//   node feed_pages.js <server url> <video id> <screenshot folder> <English texts file> <session prefix>
// It opens the watch page of the video, subscribes with its button, finds the channel in the
// subscription manager and, once the feed job has run, the video in the subscription feed
// (also in the dark theme), opens the history; then, signed out, opens "/", which the built-in
// preferences answer with the popular feed. Every page is checked as page_layout.js checks
// pages and saved as "<page>_<width>.png". Prints one JSON object:
//   {"widths": [{"width": 1280, "pages": [{"name", "status", "url", "title", "scrollWidth",
//    "overflowing", "keys", "placeholders"}, ...], "subscribed": true, "managerChannels": [...],
//    "feedVideos": [...], "home": {"url", "title"}, "console": [...], ...}]}
const fs = require('fs');
const { withBrowser, settled, main } = require('../../../../support/browser/with_browser.js');
const { inspect, atEachWidth } = require('../../kit/browser/page_layout.js');

main(async () => {
  const [base, videoId, screenshots, englishFile, sessionPrefix] = process.argv.slice(2);
  const keys = Object.keys(JSON.parse(fs.readFileSync(englishFile, 'utf8')));
  await withBrowser([], (browser, result) => atEachWidth(browser, result, async (page, shot) => {
    const { width } = shot;
    shot.pages = [];
    // The watch page's player and pictures come from the fake media host: the page counts as
    // settled without waiting for them.
    const look = async (name, answer, options) => {
      await settled(page, options);
      const entry = { name, status: answer ? answer.status() : 0, url: page.url(), title: await page.title() };
      Object.assign(entry, await page.evaluate(inspect, { width, keys, blocks: null }));
      await page.screenshot({ path: screenshots + '/' + name + '_' + width + '.png', fullPage: true });
      shot.pages.push(entry);
    };
    // Where a script failed, for the failure message.
    shot.errorStacks = [];
    page.on('pageerror', (e) => shot.errorStacks.push(page.url() + ' ' + String(e.stack)));
    await page.context().addCookies([{ name: 'SID', value: sessionPrefix + width, url: base }]);

    const watch = base + '/watch?v=' + videoId;
    await look('watch', await page.goto(watch, { waitUntil: 'load' }), { images: null, idle: false });
    const [afterSubscribe] = await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
                                                page.click('#subscribe')]);
    await look('watch_subscribed', afterSubscribe, { images: null, idle: false });
    shot.subscribed = (await page.locator('#subscribe[data-type="unsubscribe"]').count()) === 1;

    await look('subscription_manager', await page.goto(base + '/subscription_manager', { waitUntil: 'load' }));
    shot.managerChannels = await page.$$eval('.h-box .pure-u-2-5 h3 a', (links) => links.map((a) => a.getAttribute('href')));

    // The feed job refreshes the account's feed a few seconds after the subscription.
    let answer = null;
    for (let attempt = 0; attempt < 40; ++attempt) {
      answer = await page.goto(base + '/feed/subscriptions', { waitUntil: 'load' });
      if ((await page.locator('a[href="/watch?v=' + videoId + '"]').count()) > 0) break;
      await page.waitForTimeout(1500);
    }
    await look('subscriptions', answer);
    shot.feedVideos = await page.$$eval('.video-card-row > a', (links) => links.map((a) => a.getAttribute('href')));
    await look('subscriptions_dark', await page.goto(base + '/feed/subscriptions?dark_mode=dark', { waitUntil: 'load' }));
    await look('history', await page.goto(base + '/feed/history', { waitUntil: 'load' }));

    // Signed out, "/" is the popular feed, which the popular job fills within its interval.
    await page.context().clearCookies();
    for (let attempt = 0; attempt < 50; ++attempt) {
      answer = await page.goto(base + '/', { waitUntil: 'load' });
      if ((await page.locator('a[href="/watch?v=' + videoId + '"]').count()) > 0) break;
      await page.waitForTimeout(1500);
    }
    await look('home', answer);
    shot.home = { url: page.url(), title: await page.title(),
                  videos: await page.$$eval('.video-card-row > a', (links) => links.map((a) => a.getAttribute('href'))) };
  }));
});
