'use strict';
// Drives headless Chromium through the preferences and data-control pages of a running server,
// once at a desktop's width and once at a phone's:
//   node preferences_pages.js <server url> <screenshot folder> <English texts file>
// At each width, with an account of its own, it signs in, opens the preferences page, switches
// to the dark theme, German and a player speed of 1.5 with autoplay through the form, sees the
// pages follow, switches the theme back with the top bar's link, and uploads an OPML file
// through the data-control form, which goes back to where the data-control page was reached from. Every
// page is checked as page_layout.js checks pages (German pages against no key list) and saved as "<page>_<width>.png". Prints one JSON object:
//   {"widths": [{"width": 1280, "user": "...", "pages": [...], "lang": "de", "theme": "dark-theme",
//    "speed": "1.5", "autoplay": true, "themeAfterToggle": "light-theme", "imported": 302, ...}]}
const fs = require('fs');
const { withBrowser, settled, main } = require('../../../../support/browser/with_browser.js');
const { inspect, atEachWidth } = require('../../kit/browser/page_layout.js');

main(async () => {
  const [base, screenshots, englishFile, channel] = process.argv.slice(2);
  const keys = Object.keys(JSON.parse(fs.readFileSync(englishFile, 'utf8')));
  await withBrowser([], (browser, result) => atEachWidth(browser, result, async (page, shot) => {
    const { width } = shot;
    shot.user = 'prefs-' + width + '@example.com';
    shot.pages = [];

    const look = async (name, answer, checkKeys = true) => {
      await settled(page);
      const entry = { name, status: answer ? answer.status() : 0, url: page.url() };
      Object.assign(entry, await page.evaluate(inspect, { width, keys: checkKeys ? keys : [], blocks: null }));
      await page.screenshot({ path: screenshots + '/' + name + '_' + width + '.png', fullPage: true });
      shot.pages.push(entry);
    };
    const submit = async (button) => {
      const [answer] = await Promise.all([page.waitForNavigation(), button.click()]);
      return answer;
    };

    await page.goto(base + '/login', { waitUntil: 'load' });
    await page.fill('input[name="email"]', shot.user);
    await page.fill('input[name="password"]', 'a password');
    await submit(page.locator('button[value="signin"]'));

    // Opened from the privacy page: the save goes back there.
    await look('preferences', await page.goto(base + '/preferences?referer=%2Fprivacy', { waitUntil: 'load' }));
    await page.selectOption('select[name="dark_mode"]', 'dark');
    await page.selectOption('select[name="locale"]', 'de');
    await page.selectOption('select[name="speed"]', '1.5');
    await page.check('input[name="autoplay"]');
    await submit(page.locator('form.pure-form-aligned button[type="submit"]'));
    await settled(page);
    shot.afterSave = new URL(page.url()).pathname;
    shot.savedNotices = await page.locator('p.notice[role="status"]').count();
    await look('preferences_saved', await page.goto(base + '/preferences', { waitUntil: 'load' }), false);
    shot.lang = await page.getAttribute('html', 'lang');
    shot.theme = await page.getAttribute('body', 'class');
    shot.speed = await page.locator('select[name="speed"]').inputValue();
    shot.autoplay = await page.isChecked('input[name="autoplay"]');

    await submit(page.locator('#toggle_theme'));
    await settled(page);
    shot.themeAfterToggle = await page.getAttribute('body', 'class');

    await look('data_control', await page.goto(base + '/data_control?referer=%2Fprivacy', { waitUntil: 'load' }), false);
    const opml = '<?xml version="1.0"?><opml version="1.1"><body><outline text="Subscriptions">' +
                 '<outline type="rss" xmlUrl="https://www.youtube.com/feeds/videos.xml?channel_id=' + channel +
                 '"/></outline></body></opml>';
    await page.setInputFiles('input[name="import_youtube"]',
                             { name: 'subscriptions.opml', mimeType: 'text/x-opml', buffer: Buffer.from(opml) });
    const answer = await submit(page.locator('form[enctype] button[type="submit"]'));
    shot.imported = answer ? answer.status() : 0;
    shot.afterImport = new URL(page.url()).pathname;
  }));
});
