'use strict';
// Headless Chromium (playwright-core, Debian's chromium) for the browser tests' driver scripts.
//   withBrowser(extraArgs, async (browser, result) => { ... fill result ... })
// launches the browser, runs the driver, closes the browser and prints `result` as one JSON
// line, whether or not the driver failed; main(run) ends the process with status 1 and the
// failure on standard error when `run` fails.
//   watchPage(page, result, skip) records what the browser reports of the page.
//   settled(page, options) waits until the page and what it loads have arrived: a driver calls
//   it before it reads a page, takes its picture or leaves it.
//   commentsArrived(page) waits until a watch page's comments, fetched after the page, are in.
const { chromium } = require('playwright-core');

async function withBrowser(extraArgs, drive) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...extraArgs],
    timeout: 30000,
  });
  const result = {};
  try {
    await drive(browser, result);
  } finally {
    await browser.close();
    process.stdout.write(JSON.stringify(result) + '\n');
  }
}

// The request states of each watched page (watchPage).
const requestStates = new WeakMap();

// Fills result.console, .pageErrors, .failedRequests and .badResponses (answers of 400 and
// above) from what the browser reports of `page`. A request the browser cancelled itself
// (net::ERR_ABORTED: the driver navigated away, a media element asked again with a range) is
// no failure of the page. `skip(url)` leaves out what a test expects to fail.
function watchPage(page, result, skip = () => false) {
  for (const key of ['console', 'pageErrors', 'failedRequests', 'badResponses']) result[key] = result[key] || [];
  // Where each address's last request stands, for the message of images that do not arrive.
  const states = new Map();
  requestStates.set(page, states);
  page.on('request', (r) => states.set(r.url(), 'requested'));
  page.on('requestfinished', (r) => states.set(r.url(), 'finished'));
  page.on('console', (m) => {
    if (!skip(m.location().url || '')) result.console.push({ type: m.type(), text: m.text() });
  });
  page.on('pageerror', (e) => result.pageErrors.push(String(e)));
  page.on('requestfailed', (r) => {
    const error = r.failure() ? r.failure().errorText : '';
    states.set(r.url(), 'failed ' + error);
    if (error !== 'net::ERR_ABORTED' && !skip(r.url())) result.failedRequests.push(r.url() + ' ' + error);
  });
  page.on('response', (r) => {
    states.set(r.url(), 'answered ' + r.status() + ', body under way');
    if (r.status() >= 400 && !skip(r.url())) result.badResponses.push(r.status() + ' ' + r.url());
  });
}

// Waits until `page` has loaded with its fonts and every shown image that `images` selects
// (none when null; lazy ones are brought into view first, and those a script puts in while they
// load, then the page is scrolled back; a lazy image inside a hidden element never loads), and,
// unless `idle` is false, until no request has been under way for half a second. A page that
// plays a video fetches for as long as it plays: pass idle: false there.
async function settled(page, { images = 'img', idle = true } = {}) {
  await page.waitForLoadState('load');
  await page.evaluate(() => document.fonts.ready);
  if (images !== null) await imagesLoaded(page, images);
  if (idle) await page.waitForLoadState('networkidle');
}

async function imagesLoaded(page, images) {
  // One image at a time, a frame apart: a lazy image starts loading only once a frame has shown
  // it near the view, and a long page scrolled through in one go shows the browser none of them.
  // A pass takes the shown images that have not arrived and that no pass brought into view at
  // their present address; the page keeps those it brought, each with the address it had then.
  const bringIntoView = async (s) => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const key = Symbol.for('nimbrel.broughtIntoView');
    const brought = window[key] || (window[key] = new WeakMap());
    for (const image of document.querySelectorAll(s)) {
      const address = image.src + ' ' + image.srcset;
      if (image.complete || image.getClientRects().length === 0 || brought.get(image) === address) continue;
      brought.set(image, address);
      image.scrollIntoView();
      await frame();
    }
  };
  // "arrived" once every shown image has; "more" when one is waiting that no pass brought into
  // view: a script may put images in while the others load (the watch page's comments), and a
  // lazy one far from where the last pass left the view would never be asked for.
  const arrived = (s) => {
    const brought = window[Symbol.for('nimbrel.broughtIntoView')];
    let waiting = false;
    for (const image of document.querySelectorAll(s)) {
      if (image.complete || image.getClientRects().length === 0) continue;
      if (!brought || brought.get(image) !== image.src + ' ' + image.srcset) return 'more';
      waiting = true;
    }
    return waiting ? false : 'arrived';
  };
  const loading = (s) => Array.from(document.querySelectorAll(s))
    .filter((i) => !i.complete && i.getClientRects().length > 0).map((i) => i.currentSrc || i.src);
  for (;;) {
    await page.evaluate(bringIntoView, images);
    const found = await page.waitForFunction(arrived, images).catch(async (e) => {
      // Each with where its request stands, when the page is watched: never asked for (a lazy
      // image the browser did not reach), asked and unanswered, or answered with its body late.
      const states = requestStates.get(page);
      const urls = await page.evaluate(loading, images);
      const described = urls.map((url) => (states ? url + ' (' + (states.get(url) || 'not requested') + ')' : url));
      throw new Error(e.message + ' Still loading: ' + described.join(' '));
    });
    if ((await found.jsonValue()) === 'arrived') break;
  }
  await page.evaluate(() => window.scrollTo(0, 0));
}

// True once the comments section holds more than its link for browsers without scripts (at
// once on a page without one); false if they have not come within a minute.
async function commentsArrived(page) {
  return page.waitForFunction(() => {
    const section = document.getElementById('comments');
    return !section || Array.from(section.children).some((c) => c.tagName !== 'NOSCRIPT');
  }, null, { timeout: 60000 }).then(() => true, () => false);
}

function main(run) {
  run().catch((e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
    process.exit(1);
  });
}

module.exports = { withBrowser, watchPage, settled, commentsArrived, main };
