'use strict';
// Drives headless Chromium through the watch and embed pages of a running server whose media
// host fails every stream and whose platform fails the comments until a file exists:
//   node failures.js <server address> <video id> <file that lets the comments through> <screenshot folder>
//                    <id of a video with two sources>
// Prints one JSON object: what the browser reported, the player's message on the watch page
// (playing at once) and on the embed page (loading ahead), the comments section's message
// and button after the failed load, the comments shown once the button loaded them again, the
// watch page's player when both of its two sources fail once the visitor plays it, and
// the embed page's player in German and in Japanese (its message, the texts of its controls and
// every text it gives a screen reader), and the watch page's player in the default mode, whose
// DASH manifest fails before its sources do.
const fs = require('fs');
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

// The player's state once it has given up (within `patience` milliseconds): its message and
// whether it still shows the spinner.
async function playerFailure(page, patience) {
  await page.waitForSelector('#player.vjs-error .vjs-error-display .vjs-modal-dialog-content',
    { state: 'visible', timeout: patience });
  return page.evaluate(() => {
    const shown = (e) => !!e && getComputedStyle(e).display !== 'none' && getComputedStyle(e).visibility !== 'hidden';
    return {
      message: document.querySelector('#player .vjs-error-display .vjs-modal-dialog-content').textContent,
      spinner: shown(document.querySelector('#player .vjs-loading-spinner')),
    };
  });
}

// Every text the player gives a screen reader: its controls' texts, labels and titles.
function spoken(page) {
  return page.evaluate(() => {
    const texts = [];
    for (const element of document.querySelectorAll('#player, #player *')) {
      if (element.classList.contains('vjs-control-text')) texts.push(element.textContent.trim());
      for (const name of ['aria-label', 'aria-valuetext', 'title'])
        if (element.hasAttribute(name)) texts.push(element.getAttribute(name).trim());
    }
    return texts.filter((text) => text !== '');
  });
}

main(async () => {
  const [base, id, letThrough, screenshots, twoSourcesId] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    await page.goto(base + '/watch?v=' + id + '&autoplay=1', { waitUntil: 'load' });
    result.watch = await playerFailure(page);

    await page.waitForSelector('#comments .comments-failed button');
    result.commentsFailure = await page.evaluate(() => ({
      message: document.querySelector('#comments .comments-failed p').textContent,
      button: document.querySelector('#comments .comments-failed button').textContent,
    }));
    await settled(page, { images: null, idle: false });
    await page.screenshot({ path: screenshots + '/watch_page_failures.png', fullPage: true });

    fs.writeFileSync(letThrough, '');
    await page.click('#comments .comments-failed button');
    await page.waitForSelector('#comments .comments-loaded');
    result.comments = await page.evaluate(() => document.querySelector('#comments').textContent);

    const embed = await browser.newPage({ viewport: { width: 960, height: 540 } });
    embed.setDefaultTimeout(60000);
    watchPage(embed, result);
    await embed.goto(base + '/embed/' + id, { waitUntil: 'load' });
    await settled(embed, { images: null, idle: false });
    result.embed = await playerFailure(embed);
    result.embed.spoken = await spoken(embed);
    await embed.screenshot({ path: screenshots + '/embed_page_failure.png' });

    // Two <source> children that both fail, loaded once the visitor plays.
    const two = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    two.setDefaultTimeout(60000);
    watchPage(two, result);
    await two.goto(base + '/watch?v=' + twoSourcesId + '&preload=false', { waitUntil: 'load' });
    await settled(two, { images: null, idle: false });
    await two.click('#player .vjs-big-play-button');
    result.twoSources = await playerFailure(two);
    await two.screenshot({ path: screenshots + '/watch_page_two_sources_failure.png' });

    // The default mode: a DASH manifest first, then the progressive sources, all of them
    // answered 404. The failure shows within ten seconds and stays.
    const dash = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    dash.setDefaultTimeout(60000);
    watchPage(dash, result);
    await dash.route(/\/api\/manifest\/dash\//, (route) => route.fulfill({ status: 404, body: 'Not Found' }));
    await dash.goto(base + '/watch?v=' + id + '&quality=dash', { waitUntil: 'load' });
    await settled(dash, { images: null, idle: false });
    result.dashSources = await dash.evaluate(() =>
      Array.from(document.querySelectorAll('#player source')).map((s) => s.getAttribute('type')));
    // Play, unless the player has given up already (it reads the manifest as the page loads).
    if (!(await dash.$('#player.vjs-error')))
      await dash.click('#player .vjs-big-play-button', { timeout: 10000 }).catch(() => {});
    result.dash = await playerFailure(dash, 10000);
    await dash.waitForTimeout(3000);
    result.dash.later = await dash.evaluate(() => ({
      error: !!(window.player && window.player.error()),
      spinner: getComputedStyle(document.querySelector('#player .vjs-loading-spinner')).display !== 'none',
      shown: getComputedStyle(document.querySelector('#player .vjs-error-display')).display !== 'none',
    }));
    await dash.screenshot({ path: screenshots + '/watch_page_dash_failure.png' });

    // The embed page in `language`, once its player has given up.
    const embedIn = async (language) => {
      const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
      page.setDefaultTimeout(60000);
      watchPage(page, result);
      await page.goto(base + '/embed/' + id + '?hl=' + language, { waitUntil: 'load' });
      await settled(page, { images: null, idle: false });
      return page;
    };

    // In German: the failure in the page's words and video.js's own control texts translated.
    const german = await embedIn('de');
    result.german = await playerFailure(german);
    result.german.controls = await german.evaluate(() => {
      const text = (s) => document.querySelector('#player ' + s + ' .vjs-control-text').textContent;
      return { play: text('.vjs-play-control'), mute: text('.vjs-mute-control'), fullscreen: text('.vjs-fullscreen-control') };
    });
    await german.screenshot({ path: screenshots + '/embed_page_failure_de.png' });

    // Every text the player gives a screen reader, in German and in Japanese.
    result.german.spoken = await spoken(german);
    const japanese = await embedIn('ja');
    result.japanese = await playerFailure(japanese);
    result.japanese.spoken = await spoken(japanese);
    await japanese.screenshot({ path: screenshots + '/embed_page_failure_ja.png' });
  });
});
