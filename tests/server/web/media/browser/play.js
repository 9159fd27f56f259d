'use strict';
// Plays a stream in headless Chromium with a player library and seeks in it:
//   node play.js dash|hls <page url> <source url> <library file>
// The page is a bare <video> of the server under test; the library (dash.js or hls.js) is put
// into it and pointed at the source. Prints one JSON object: whether playback started,
// whether a seek to 5 s completed, and whether the time went on advancing after the seek,
// with the errors the player and the browser reported.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

main(async () => {
  const [mode, pageUrl, source, library] = process.argv.slice(2);
  await withBrowser(['--autoplay-policy=no-user-gesture-required'], async (browser, result) => {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, result);
    await page.goto(pageUrl, { waitUntil: 'load' });
    await settled(page, { idle: false });
    await page.addScriptTag({ path: library });
    result.support = await page.evaluate(() => ({
      avc: MediaSource.isTypeSupported('video/mp4; codecs="avc1.42c01e"'),
      aac: MediaSource.isTypeSupported('audio/mp4; codecs="mp4a.40.2"'),
    }));
    result.play = await page.evaluate(async ({ mode, source }) => {
      const video = document.getElementById('video');
      const errors = [];
      if (mode === 'dash') {
        const player = dashjs.MediaPlayer().create();
        player.on(dashjs.MediaPlayer.events.ERROR, (e) => errors.push(JSON.stringify(e.error || e)));
        player.initialize(video, source, true);
      } else {
        const hls = new Hls();
        hls.on(Hls.Events.ERROR, (event, data) => { if (data.fatal) errors.push(data.type + ' ' + data.details); });
        hls.on(Hls.Events.MANIFEST_PARSED, () => video.play());
        hls.loadSource(source);
        hls.attachMedia(video);
      }
      const until = (condition, ms) => new Promise((resolve) => {
        const start = Date.now();
        const tick = () => {
          if (condition()) resolve(true);
          else if (Date.now() - start > ms) resolve(false);
          else setTimeout(tick, 50);
        };
        tick();
      });
      const started = await until(() => video.currentTime > 0.5, 30000);
      const beforeSeek = video.currentTime;
      video.currentTime = 5;
      const seeked = await until(() => !video.seeking && video.currentTime >= 5, 20000);
      const afterSeek = video.currentTime;
      const advanced = await until(() => video.currentTime > afterSeek + 0.5, 20000);
      return {
        started, beforeSeek, seeked, afterSeek, advanced, final: video.currentTime,
        duration: video.duration, readyState: video.readyState, errors,
        videoError: video.error ? video.error.code + ' ' + video.error.message : null,
      };
    }, { mode, source });
  });
});

