'use strict';
// The browser tests' image wait on a page whose script puts images in while the wait is under
// way, far from where its pass over the page left the view (as the watch page's comments come
// after the page):
//   node late_images.js
// The page and its pictures come from a server of this script's own on a loopback port. The
// page's lazy picture at the bottom lets the script go on; the late pictures then go in at the
// top, twenty thousand pixels up; the picture the wait holds on is answered only once they are
// in. Prints one JSON object: the page's pictures after settled() with whether each has
// arrived, and the pictures the server was asked for:
//   {"pictures": [{"name": "late0", "arrived": true}, ...], "asked": ["held", "last", ...]}
const http = require('http');
const { withBrowser, watchPage, settled, main } = require('../../support/browser/with_browser.js');

// A PNG of one pixel.
const kPicture = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

const kPage = `<!doctype html>
<html><head><title>Late pictures</title><link rel="icon" href="data:,"></head><body style="margin:0">
<div id="top"></div>
<div style="height:20000px"></div>
<img loading="lazy" src="/picture/last" width="100" height="100" alt="">
<script>
window.addEventListener('load', () => {
  const top = document.getElementById('top');
  const add = (name, lazy) => top.insertAdjacentHTML('beforeend',
    '<img ' + (lazy ? 'loading="lazy" ' : '') + 'src="/picture/' + name + '" width="100" height="100" alt="">');
  add('held', false);
  fetch('/go').then(() => {
    for (let i = 0; i < 3; ++i) add('late' + i, true);
    return fetch('/added');
  });
});
</script>
</body></html>`;

// Serves the page; "/go" is answered once the bottom picture is asked for, "held" once "/added"
// is. Resolves to the server and the list of pictures asked for.
function serve() {
  const asked = [];
  const waiting = { go: [], held: [] };
  const release = (name) => waiting[name].splice(0).forEach((answer) => answer());
  const server = http.createServer((request, response) => {
    const path = request.url;
    const picture = () => response.writeHead(200, { 'Content-Type': 'image/png' }).end(kPicture);
    if (path === '/') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(kPage);
    } else if (path === '/go') {
      waiting.go.push(() => response.writeHead(204).end());
    } else if (path === '/added') {
      response.writeHead(204).end();
      release('held');
    } else if (path.startsWith('/picture/')) {
      const name = path.slice('/picture/'.length);
      asked.push(name);
      if (name === 'held') {
        waiting.held.push(picture);
      } else {
        picture();
        if (name === 'last') release('go');
      }
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done({ server, asked })));
}

main(async () => {
  const { server, asked } = await serve();
  try {
    await withBrowser([], async (browser, result) => {
      const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
      page.setDefaultTimeout(60000);
      watchPage(page, result);
      await page.goto('http://127.0.0.1:' + server.address().port + '/', { waitUntil: 'load' });
      await settled(page);
      result.pictures = await page.evaluate(() => Array.from(document.images).map((i) => ({
        name: new URL(i.src).pathname.slice('/picture/'.length), arrived: i.complete && i.naturalWidth > 0 })));
      result.asked = asked;
    });
  } finally {
    server.close();
  }
});
