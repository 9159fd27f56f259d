'use strict';
// Drives headless Chromium through the forms of one's own playlists on a running server, as
// their owner does: makes a playlist with the create form, adds videos on the add page (its add
// buttons post without leaving the page), removes one with the playlist page's remove button,
// edits the playlist and deletes it. Then, as a user of the dark theme on a phone, opens the
// add, edit and delete pages of a playlist of theirs:
//   node playlist_forms.js <base url> <session> <search text> <night session> <night playlist> <shots>
// Prints one JSON object: what the browser reported and what each step found.
const { withBrowser, watchPage, settled, main } = require('../../../../support/browser/with_browser.js');

function cards() {
  return Array.from(document.querySelectorAll('.pure-u-md-1-4 > .h-box .video-card-row > a[href^="/watch?"]'))
    .map((a) => new URLSearchParams(a.getAttribute('href').slice(7)).get('v'));
}

// What reaches past the right edge of the page.
function overflow() {
  return { scrollWidth: document.documentElement.scrollWidth, width: window.innerWidth };
}

main(async () => {
  const [base, session, query, nightSession, nightPlaylist, shots] = process.argv.slice(2);
  await withBrowser([], async (browser, result) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    await context.addCookies([{ name: 'SID', value: session, url: base }]);
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    // The signed-in layout keeps the notification stream open; the playlists feed is another
    // page's, where the delete form sends the browser.
    watchPage(page, result, (url) => url.includes('/api/v1/auth/notifications') || url.includes('/feed/playlists'));
    const shot = async (name) => {
      await settled(page, { images: 'img.thumbnail', idle: false });
      await page.screenshot({ path: shots + '/' + name + '.png', fullPage: true });
    };
    const submit = async (locator) => {
      const [answer] = await Promise.all([page.waitForNavigation(), locator.click()]);
      return answer ? answer.status() : 0;
    };

    // Made.
    await page.goto(base + '/create_playlist', { waitUntil: 'load' });
    await shot('create_playlist');
    await page.fill('input[name="title"]', 'Road trip <songs> & more');
    await page.selectOption('select[name="privacy"]', 'Private');
    result.createStatus = await submit(page.locator('button[value="create_playlist"]'));
    const plid = new URL(page.url()).searchParams.get('list');
    result.plid = plid;
    result.created = await page.evaluate(() => document.querySelector('.flex-left h3').textContent);

    // Filled: two videos added by their buttons, the page stays.
    await page.goto(base + '/add_playlist_items?list=' + plid + '&q=' + encodeURIComponent(query), { waitUntil: 'load' });
    result.found = await page.evaluate(cards);
    const addButtons = page.locator('button[data-onclick="add_playlist_item"]');
    for (let i = 0; i < Math.min(2, await addButtons.count()); ++i) {
      await addButtons.nth(i).click();
      await page.waitForFunction((n) => document.querySelectorAll('button[data-onclick="add_playlist_item"]')[n]
        .querySelector('i.ion-md-checkmark') !== null, i);
    }
    result.addPageUrl = page.url();
    await shot('add_playlist_items');

    // One removed by the playlist page's remove button, without leaving the page.
    await page.goto(base + '/playlist?list=' + plid, { waitUntil: 'load' });
    result.listed = await page.evaluate(cards);
    await page.locator('button[data-onclick="remove_playlist_item"]').first().click();
    await page.waitForFunction((n) => document.querySelectorAll('button[data-onclick="remove_playlist_item"]').length === n,
                               result.listed.length - 1);
    result.afterRemove = await page.evaluate(cards);
    await page.reload({ waitUntil: 'load' });
    result.afterReload = await page.evaluate(cards);
    await shot('playlist');

    // Edited.
    await page.goto(base + '/edit_playlist?list=' + plid, { waitUntil: 'load' });
    await shot('edit_playlist');
    await page.fill('input[name="title"]', 'Night drive');
    await page.selectOption('select[name="privacy"]', 'Unlisted');
    await page.fill('textarea[name="description"]', 'Songs for the long road');
    result.editStatus = await submit(page.locator('form[action^="/edit_playlist"] button[type="submit"]'));
    result.edited = await page.evaluate(() => ({
      title: document.querySelector('.flex-left h3').textContent,
      description: document.getElementById('descriptionWrapper').textContent,
      privacy: document.querySelector('.pure-u-1-1 b i:last-of-type').className,
    }));

    // Deleted.
    await page.goto(base + '/delete_playlist?list=' + plid, { waitUntil: 'load' });
    result.deleteLegend = await page.evaluate(() => document.querySelector('legend').textContent);
    await shot('delete_playlist');
    const [deleted] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes('/delete_playlist')),
      page.locator('button[value="delete_playlist"]').click(),
    ]);
    result.deleteAnswer = { status: deleted.status(), location: deleted.headers()['location'] || '' };
    await page.waitForLoadState('load');
    await context.close();

    // A phone in the dark theme.
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await phone.addCookies([{ name: 'SID', value: nightSession, url: base }]);
    const night = await phone.newPage();
    night.setDefaultTimeout(60000);
    const nightResult = {};
    watchPage(night, nightResult, (url) => url.includes('/api/v1/auth/notifications'));
    result.phone = nightResult;
    nightResult.pages = {};
    for (const [name, target] of [['add_playlist_items_phone', '/add_playlist_items?list=' + nightPlaylist + '&q=' + encodeURIComponent(query)],
                                  ['edit_playlist_phone', '/edit_playlist?list=' + nightPlaylist],
                                  ['delete_playlist_phone', '/delete_playlist?list=' + nightPlaylist],
                                  ['create_playlist_phone', '/create_playlist']]) {
      const answer = await night.goto(base + target, { waitUntil: 'load' });
      await settled(night, { images: 'img.thumbnail', idle: false });
      nightResult.pages[name] = Object.assign({ status: answer ? answer.status() : 0,
                                                dark: await night.evaluate(() => document.body.className) },
                                              await night.evaluate(overflow));
      await night.screenshot({ path: shots + '/' + name + '.png', fullPage: true });
    }
    await phone.close();
  });
});
