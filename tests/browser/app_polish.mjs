// The phone client's finish, at 390 x 844: a room filter on the room list;
// "/help" opens help topics written for the client, each a tap; the online
// panel closes with Escape; Back steps from the room to the room list
// without leaving the client; a user with two windows is listed once; the
// line input is a few Tab stops away however many lines there are; and the
// names in the lines are a finger's size.
//
//   node app_polish.mjs BINARY SITE_DIR
import { launchChromium, sleep, startServer, stopChild } from './browser_support.mjs';

const [binary, siteDir] = process.argv.slice(2);
const ini = '[general]\nline_burst = 0\nlines_per_minute = 0\nmax_sessions_per_account = 0\n' +
  '[user_database]\nhash_memory_kib = 8\nhash_passes = 1\nregistrations_per_minute = 0\nmax_pending_per_address = 0\n';
const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const server = await startServer(binary, siteDir, ini);
const base = `http://127.0.0.1:${server.httpPort}`;
const post = (call, body) => fetch(`${base}/api/${call}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  .then((r) => (r.status === 204 ? null : r.json()));
let browser;
let passed = false;
try {
  await post('register', { name: 'tom', password: 'pw' });
  const tabs = [];
  for (let i = 0; i < 2; i++) tabs.push((await post('logon', { name: 'tom', password: 'pw' })).session);
  for (const [i, room] of ['书房', '球场', '茶馆'].entries()) await post('enter', { session: tabs[0], room, category: i ? '体育' : '技术' });
  for (const session of tabs) await post('enter', { session, room: '大厅' });
  for (let i = 1; i <= 40; i++) await post('say', { session: tabs[0], text: `第${i}句` });

  browser = await launchChromium();
  const page = await (await browser.newContext(phone)).newPage();
  page.on('pageerror', (error) => console.error(`page: ${error.message}`));
  await page.goto(`${base}/app`);
  await page.tap('#show-register');
  await page.fill('#register-name', 'ann');
  await page.fill('#register-password', 'pw');
  await page.fill('#register-password2', 'pw');
  await page.tap('#register-form button[type=submit]');
  await page.waitForSelector('#room-categories button:has-text("书房")');

  // The filter.
  await page.fill('#room-filter', '球');
  const listed = await page.$$eval('#room-categories li:not([hidden]) .room-name', (names) => names.map((n) => n.textContent));
  check(listed.join(',') === '球场', `the filter "球" lists ${listed}`);
  check(await page.isHidden('#room-categories section:has-text("系统")'), 'a category without a match stays');
  await page.fill('#room-filter', '没有这个');
  await page.waitForSelector('#room-filter-none:visible');
  await page.fill('#room-filter', '');

  await page.tap('#room-categories button:has-text("大厅")');
  await page.waitForSelector('#lines li .text:text("第40句")');

  // One entry per user, names a finger's size, a few Tabs to the input.
  await page.tap('#online-toggle');
  await page.waitForSelector('#online-list button:has-text("tom")');
  const toms = await page.$$eval('#online-list button', (buttons) => buttons.filter((b) => b.firstChild.textContent === 'tom').length);
  check(toms === 1, `tom with two windows is listed ${toms} times`);
  await page.keyboard.press('Escape');
  check(await page.isHidden('#online-panel'), 'Escape leaves the online panel open');
  const heights = await page.$$eval('#lines .who', (names) => names.map((n) => n.getBoundingClientRect().height));
  check(heights.length > 0 && Math.min(...heights) >= 44, `name buttons ${Math.min(...heights)} px high`);
  const before = await page.evaluate(() => {
    const stops = [...document.querySelectorAll('button, input, select, a, summary, [tabindex]')]
      .filter((e) => e.tabIndex >= 0 && e.getClientRects().length && !e.disabled);
    return stops.indexOf(document.getElementById('say-text'));
  });
  check(before >= 0 && before <= 8, `${before} Tab stops before the line input`);

  // Help: topics to tap, written for the client.
  await page.fill('#say-text', '/help');
  await page.tap('#say-form button[type=submit]');
  await page.waitForSelector('#help-panel:visible');
  await page.tap('#help-panel summary:has-text("密谈")');
  await page.waitForSelector('#help-panel details[open] p:has-text("勾上“密谈”")');
  await page.goBack();
  await page.waitForSelector('#help-panel', { state: 'hidden' });
  check(await page.isVisible('#chat-view'), 'Back from the help left the room');

  // Back from the room: the room list, still in the client.
  await page.goBack();
  await page.waitForSelector('#rooms-view:visible');
  check(new URL(page.url()).pathname.startsWith('/app'), `Back left the client for ${page.url()}`);
  passed = true;
  console.log('ok: filter, help topics, Escape, Back, one entry per user, 44 px names, few Tab stops');
} catch (error) {
  console.error(`FAILED: ${error.stack || error.message}`);
} finally {
  if (browser) await browser.close();
  await stopChild(server.child, 'SIGINT');
}
console.log(passed ? '1 passed, 0 failed' : '0 passed, 1 failed');
process.exit(passed ? 0 : 1);
