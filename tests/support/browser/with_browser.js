'use strict';
// Headless Chromium (playwright-core, Debian's chromium) for the browser tests' driver scripts.
//   withBrowser(extraArgs, async (browser, result) => { ... fill result ... })
// launches the browser, runs the driver, closes the browser and prints `result` as one JSON
// line, whether or not the driver failed; main(run) ends the process with status 1 and the
// failure on standard error when `run` fails. allImagesLoaded(page, selector) brings every
// image the selector finds into view and waits until each has loaded or failed: the cards'
// images load lazily, and a navigation away would abort those still on their way.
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

async function allImagesLoaded(page, selector = 'img') {
  await page.evaluate((s) => document.querySelectorAll(s).forEach((i) => i.scrollIntoView()), selector);
  await page.waitForFunction((s) => Array.from(document.querySelectorAll(s)).every((i) => i.complete), selector);
  await page.evaluate(() => window.scrollTo(0, 0));
}

function main(run) {
  run().catch((e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
    process.exit(1);
  });
}

module.exports = { withBrowser, allImagesLoaded, main };
