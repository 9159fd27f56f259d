'use strict';
// The frame of the browser drivers of the tests: headless Chromium (Debian's, or $CHROMIUM)
// through playwright-core, a result object that collects what the browser reports, and one
// JSON line with it on standard output when the driver's work ends, whatever happened.
//   require(path.join(__dirname, '../../../support/browser/driver.js')).drive(async (browser, result) => {...})
const { chromium } = require('playwright-core');

async function drive(work, extraArgs = []) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...extraArgs],
    timeout: 30000,
  });
  const result = { console: [], pageErrors: [], failedRequests: [] };
  try {
    await work(browser, result);
  } finally {
    await browser.close();
    process.stdout.write(JSON.stringify(result) + '\n');
  }
}

// Records a page's console messages, uncaught errors and failed requests into `result`.
function watch(page, result) {
  page.on('console', (m) => result.console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => result.pageErrors.push(String(e)));
  page.on('requestfailed', (r) => result.failedRequests.push(r.url()));
}

function main(work, extraArgs) {
  drive(work, extraArgs).catch((e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
    process.exit(1);
  });
}

module.exports = { main, watch };
