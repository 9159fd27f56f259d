'use strict';
// Drives headless Chromium through the account pages of a running server with the captcha on,
// as a visitor does, once at a desktop's width and once at a phone's:
//   node account_pages.js <server url> <screenshot folder> <English texts file> <signing key>
// At each width, with a user id of its own, it opens the sign-in page from the home page's
// "Log in" link, registers (reading the clock of the captcha as a person would: here by finding
// the time whose digest its token carries), checks the signed-in top bar, is refused a password
// change twice (new passwords that differ, and one far too long) and goes back to the form by the
// refusal's link each time, changes the password, opens the other account pages, grants a token,
// opens the token manager, signs out, is refused with a wrong password, signs in again with the
// new one, and revokes its own session in the token manager (the form posts: the page has no
// script for it), which leaves it signed out on the sign-in page. Every page is checked as
// page_layout.js checks pages and saved as "<page>_<width>.png". Prints one JSON object:
//   {"widths": [{"width": 1280, "user": "...", "pages": [{"name": ..., "status": ..., "url": ...,
//    "scrollWidth": ..., "overflowing": [...], "keys": [...], "placeholders": [...]}, ...],
//    "signedIn": true, "signedOut": true, "signedInAgain": true, "console": [...], ...}]}
const crypto = require('crypto');
const fs = require('fs');
const { withBrowser, settled, main } = require('../../../../support/browser/with_browser.js');
const { inspect, atEachWidth } = require('../../kit/browser/page_layout.js');

// "h:mm:ss" of the clock whose answer digest (HMAC-SHA256 under the key, hexadecimal) is the
// token's session.
function readClock(token, key) {
  const digest = JSON.parse(token).session;
  for (let hour = 1; hour <= 12; ++hour)
    for (let minute = 0; minute < 60; minute += 5)
      for (let second = 0; second < 60; second += 5) {
        const answer = hour + ':' + String(minute).padStart(2, '0') + ':' + String(second).padStart(2, '0');
        if (crypto.createHmac('sha256', key).update(answer).digest('hex') === digest) return answer;
      }
  throw new Error('no time fits the captcha token');
}

const signedInBar = (page) => page.locator('form[action^="/signout"]').count().then((n) => n === 1);

main(async () => {
  const [base, screenshots, englishFile, key] = process.argv.slice(2);
  const keys = Object.keys(JSON.parse(fs.readFileSync(englishFile, 'utf8')));
  await withBrowser([], (browser, result) => atEachWidth(browser, result, async (page, shot) => {
    const { width } = shot;
    shot.user = 'Browser.User-' + width + '@Example.com';
    shot.pages = [];

    // Waits for the page the last action led to, checks it and keeps its picture.
    const look = async (name, answer) => {
      await settled(page);
      const entry = { name, status: answer ? answer.status() : 0, url: page.url() };
      Object.assign(entry, await page.evaluate(inspect, { width, keys, blocks: null }));
      await page.screenshot({ path: screenshots + '/' + name + '_' + width + '.png', fullPage: true });
      shot.pages.push(entry);
    };
    const submit = async (button) => {
      const [answer] = await Promise.all([page.waitForNavigation(), button.click()]);
      return answer;
    };

    await page.goto(base + '/', { waitUntil: 'load' });
    await look('login', await submit(page.locator('a[href^="/login?referer="]')));
    await page.fill('input[name="email"]', shot.user);
    await page.fill('input[name="password"]', 'first password');
    await look('captcha', await submit(page.locator('button[value="signin"]')));
    const token = await page.inputValue('input[name="token[0]"]');
    await page.fill('input[name="answer"]', readClock(token, key));
    await look('home_signed_in', await submit(page.locator('button[value="signin"]')));
    shot.signedIn = await signedInBar(page);

    await look('change_password', await page.goto(base + '/change_password', { waitUntil: 'load' }));
    // Each refusal's way back is a link to the form.
    const backToTheForm = async () => {
      const back = page.locator('a[href^="/change_password"]');
      shot.backLinks.push(await back.count());
      const answer = await submit(back.first());
      shot.backToForm.push(answer.status() === 200 && new URL(page.url()).pathname === '/change_password' &&
                           (await page.locator('input[name="new_password[1]"]').count()) === 1);
    };
    shot.backLinks = [];
    shot.backToForm = [];
    await page.fill('input[name="password"]', 'first password');
    await page.fill('input[name="new_password[0]"]', 'second password');
    await page.fill('input[name="new_password[1]"]', 'another password');
    await look('change_password_refused', await submit(page.locator('button[value="change_password"]')));
    await backToTheForm();
    const tooLong = 'x'.repeat(70000);
    await page.fill('input[name="password"]', 'first password');
    await page.fill('input[name="new_password[0]"]', tooLong);
    await page.fill('input[name="new_password[1]"]', tooLong);
    await look('change_password_too_long', await submit(page.locator('button[value="change_password"]')));
    await backToTheForm();
    await page.fill('input[name="password"]', 'first password');
    await page.fill('input[name="new_password[0]"]', 'second password');
    await page.fill('input[name="new_password[1]"]', 'second password');
    shot.afterChange = (await submit(page.locator('button[value="change_password"]'))).status();

    await look('delete_account', await page.goto(base + '/delete_account', { waitUntil: 'load' }));
    await look('clear_watch_history', await page.goto(base + '/clear_watch_history', { waitUntil: 'load' }));
    await look('authorize_token',
               await page.goto(base + '/authorize_token?scopes=GET:feed,GET:tokens,POST:tokens/unregister' +
                               '&callback_url=' + encodeURIComponent('https://app.example/callback'),
                               { waitUntil: 'load' }));
    await page.goto(base + '/authorize_token?scopes=GET:feed', { waitUntil: 'load' });
    await look('token', await submit(page.locator('form[action="/authorize_token"] button[type="submit"]')));
    await look('token_manager', await page.goto(base + '/token_manager', { waitUntil: 'load' }));

    await page.goto(base + '/privacy', { waitUntil: 'load' });
    await look('signed_out', await submit(page.locator('form[action^="/signout"] input[type="submit"]')));
    shot.signedOut = !(await signedInBar(page)) && (await page.locator('a[href^="/login"]').count()) === 1;

    await page.goto(base + '/login', { waitUntil: 'load' });
    await page.fill('input[name="email"]', shot.user.toUpperCase());
    await page.fill('input[name="password"]', 'first password');
    await look('login_refused', await submit(page.locator('button[value="signin"]')));
    await page.goto(base + '/login?referer=%2Fprivacy', { waitUntil: 'load' });
    await page.fill('input[name="email"]', shot.user.toLowerCase());
    await page.fill('input[name="password"]', 'second password');
    const again = await submit(page.locator('button[value="signin"]'));
    await settled(page);
    shot.signedInAgain = (await signedInBar(page)) && new URL(page.url()).pathname === '/privacy' &&
                         again.status() === 200;

    // This browser's own row is the one marked "deleted".
    await page.goto(base + '/token_manager', { waitUntil: 'load' });
    try {
      await look('revoked', await submit(page.locator('div.deleted input[type="submit"]')));
      shot.afterRevoke = new URL(page.url()).pathname;
      shot.signedOutAfterRevoke = !(await signedInBar(page));
    } catch (error) {
      shot.afterRevoke = String(error.message || error);
    }
  }));
});
