'use strict';
// Runs axe-core over pages of a running server in headless Chromium, at a desktop and a phone
// width (those of page_layout.js):
//   node axe_pages.js <server url> <pages file> <screenshot folder>
// The pages file is a JSON list of {"name", "path", "signedIn"}; the pages that want an account
// are visited after signing in (the login form registers a new account). For each page and
// width it saves "axe_<name>_<width>.png" and reports the violations of the rules tagged
// "wcag2a" or "wcag21a", each as "<rule>: <selector of an element it names>". Prints one JSON
// object:
//   {"widths": [{"width": 1280, "pages": [{"name": "home", "status": 200, "violations": [...]}]}]}
const fs = require('fs');
const { withBrowser, settled, commentsArrived, main } = require('../../../../support/browser/with_browser.js');
const { atEachWidth } = require('./page_layout.js');

const kAxeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Runs in the page, once axe is loaded.
async function audit() {
  const result = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag21a'] } });
  const found = [];
  for (const violation of result.violations)
    for (const node of violation.nodes) found.push(violation.id + ': ' + node.target.join(' '));
  return found;
}

main(async () => {
  const [base, pagesFile, screenshots] = process.argv.slice(2);
  const pages = JSON.parse(fs.readFileSync(pagesFile, 'utf8'));
  await withBrowser([], (browser, result) => atEachWidth(browser, result, async (page, shot) => {
    const { width } = shot;
    shot.pages = [];
    let signedIn = false;
    for (const { name, path, signedIn: wantsAccount } of pages) {
      if (wantsAccount && !signedIn) {
        await page.goto(base + '/login', { waitUntil: 'load' });
        await page.fill('input[name="email"]', 'axe-' + width + '@example.com');
        await page.fill('input[name="password"]', 'a password');
        await Promise.all([page.waitForNavigation(), page.locator('button[value="signin"]').click()]);
        signedIn = true;
      }
      const answer = await page.goto(base + path, { waitUntil: 'load' });
      // The watch page's comments come after it: checked with the rest, or named if they never came.
      if (!(await commentsArrived(page))) throw new Error(name + ' at ' + width + ' px: its comments never arrived');
      await settled(page);
      // Evaluated by the driver, not added as a script: the pages' security policy allows only their own.
      await page.evaluate(kAxeSource);
      const entry = { name, status: answer ? answer.status() : 0, violations: await page.evaluate(audit) };
      await page.screenshot({ path: screenshots + '/axe_' + name + '_' + width + '.png', fullPage: true });
      shot.pages.push(entry);
    }
  }));
});
