'use strict';
// Plays a <video> in headless Chromium and seeks in it:
//   node video_seek.js <player page url> <seek target in seconds>
// Prints one JSON object: the media's duration, the play position before the seek, where the
// seek landed, the position some time after it, and any error the element or page reported.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

main(async () => {
  const [url, seekTarget] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    await page.goto(url, { waitUntil: 'load' });
    await settled(page, { idle: false });
    try {
      const played = await page.evaluate(async (target) => {
        const video = document.querySelector('video');
        const event = (name) => new Promise((resolve, reject) => {
          video.addEventListener(name, resolve, { once: true });
          video.addEventListener('error', () => reject(new Error('media error ' + (video.error && video.error.code))),
                                 { once: true });
        });
        const until = (test) => new Promise((resolve, reject) => {
          const started = Date.now();
          const check = () => {
            if (test()) return resolve();
            if (video.error) return reject(new Error('media error ' + video.error.code));
            if (Date.now() - started > 15000) return reject(new Error('timed out at ' + video.currentTime));
            setTimeout(check, 50);
          };
          check();
        });
        if (video.readyState < 1) await event('loadedmetadata');
        video.muted = true;
        await video.play();
        await until(() => video.currentTime > 0.5);
        const beforeSeek = video.currentTime;
        const seeked = event('seeked');
        video.currentTime = target;
        await seeked;
        const seekedAt = video.currentTime;
        await until(() => video.currentTime > seekedAt + 0.5);
        return { duration: video.duration, beforeSeek, seekedAt, afterSeek: video.currentTime };
      }, Number(seekTarget));
      Object.assign(result, played);
    } catch (e) {
      result.error = String(e);
    }
  });
});
