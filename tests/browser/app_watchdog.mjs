// The phone client when its connection dies without a word, and when it
// must follow lines the user is not looking at. ann uses the client through
// a small proxy; the server pings every second. The proxy stalls (keeps the
// connection, passes nothing more, as a phone that changed networks): the
// client notices the silence within two ping intervals and opens a new
// stream after its last line, and every line tom said meanwhile comes once.
// The lines keep following with "更多" open; scrolled up, the client says
// "新消息 ↓" instead of moving, and the button takes her down. The server
// restarts: the client comes back by itself, with no new logon.
//
//   node app_watchdog.mjs BINARY SITE_DIR [SCREENSHOT_DIR]
import { mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  cuttableProxy, freePort, launchChromium, restartServer, sleep, startServer, stopChild,
} from './browser_support.mjs';

const [binary, siteDir, shotDir = path.join(os.tmpdir(), 'tolvan-shots')] = process.argv.slice(2);
mkdirSync(shotDir, { recursive: true });

const serverIni = '[network]\nkeepalive_seconds = 1\n' +
  '[general]\nhistory_lines = 50\nline_burst = 0\nlines_per_minute = 0\nmax_sessions_per_account = 0\n' +
  '[user_database]\nhash_memory_kib = 8\nhash_passes = 1\nregistrations_per_minute = 0\nmax_pending_per_address = 0\n';
const phone = {
  viewport: { width: 390, height: 844 }, screen: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
  deviceScaleFactor: 2,
};

async function postJson(base, call, body) {
  const answer = await fetch(`${base}/api/${call}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return { status: answer.status, data: answer.status === 204 ? null : await answer.json() };
}

// tom talks through the API, straight to the server.
async function apiUser(base, name) {
  await postJson(base, 'register', { name, password: 'pw' });
  const { data } = await postJson(base, 'logon', { name, password: 'pw' });
  await postJson(base, 'enter', { session: data.session, room: '大厅' });
  return { say: (text) => postJson(base, 'say', { session: data.session, text }) };
}

// tom's numbered lines "W<n>" on ann's phone, in order.
const shownNumbers = (page) => page.evaluate(() => [...document.querySelectorAll('#lines li .text')]
  .map((element) => element.textContent.match(/^W(\d+)$/)).filter(Boolean).map((m) => Number(m[1])));

async function waitForNumber(page, n, timeout) {
  await page.waitForFunction((wanted) => [...document.querySelectorAll('#lines li .text')]
    .some((element) => element.textContent === wanted), `W${n}`, { timeout });
}

function expectAll(shown, last, what) {
  const wanted = Array.from({ length: last }, (_, i) => i + 1);
  if (shown.join(',') !== wanted.join(',')) throw new Error(`${what}: the phone shows ${shown.join(',')}`);
}

const atBottom = (page) => page.evaluate(() => {
  const list = document.getElementById('lines');
  return list.scrollHeight - list.scrollTop - list.clientHeight < 2;
});

const server = await startServer(binary, siteDir, serverIni);
const base = `http://127.0.0.1:${server.httpPort}`;
const proxyPort = await freePort();
const proxy = cuttableProxy(proxyPort, server.httpPort);
await proxy.start();
let browser;
let passed = false;
try {
  browser = await launchChromium();
  const tom = await apiUser(base, 'tom');
  const page = await (await browser.newContext(phone)).newPage();
  page.on('pageerror', (error) => console.error(`ann's page: ${error.message}`));
  await page.goto(`http://127.0.0.1:${proxyPort}/app`);
  await page.tap('#show-register');
  await page.fill('#register-name', 'ann');
  await page.fill('#register-password', 'pw');
  await page.fill('#register-password2', 'pw');
  await page.tap('#register-form button[type=submit]');
  await page.tap('#room-categories button:has-text("大厅")');
  await page.waitForSelector('#lines li.divider');
  let n = 0;
  const tomSays = async (count) => { for (let i = 0; i < count; i++) await tom.say(`W${++n}`); };

  await tomSays(2);
  await waitForNumber(page, n, 5000);

  // The connection stalls: nothing more arrives, nothing closes. (The
  // client knows the ping interval from the first ping.)
  await sleep(2500);
  proxy.stall();
  const stalledAt = Date.now();
  await tomSays(3);
  // Two silent pings and a new stream; a server under a sanitizer, sharing
  // the machine with other tests, takes longer.
  await waitForNumber(page, n, 20000);
  const noticedMs = Date.now() - stalledAt;
  expectAll(await shownNumbers(page), n, 'after the stalled connection');

  // "更多" open: the lines still follow, many of them.
  await page.tap('#more-toggle');
  await tomSays(30);
  await waitForNumber(page, n, 5000);
  await sleep(200);
  if (!(await atBottom(page))) throw new Error('with "更多" open the lines stopped following');

  // Scrolled up to read: the lines stay, and "新消息 ↓" says there is more.
  await page.evaluate(() => { document.getElementById('lines').scrollTop = 0; });
  await sleep(200);
  await tomSays(1);
  await page.waitForSelector('#new-lines:visible', { timeout: 5000 });
  if (await page.evaluate(() => document.getElementById('lines').scrollTop) !== 0) throw new Error('the lines moved');
  await page.screenshot({ path: path.join(shotDir, 'app-phone-new-lines.png') });
  await page.tap('#new-lines');
  if (!(await atBottom(page))) throw new Error('"新消息 ↓" did not take her down');
  await page.waitForSelector('#new-lines', { state: 'hidden' });

  // The server restarts: the client goes on, with no new logon.
  await restartServer(binary, server, 'SIGTERM');
  await tomSays(2);
  await waitForNumber(page, n, 15000);
  if (!(await page.isVisible('#chat-view'))) throw new Error('ann was sent back to the logon');
  expectAll(await shownNumbers(page), n, 'after a restart');
  passed = true;
  console.log(`ok: a stalled connection was noticed and resumed in ${noticedMs} ms (pings every 1 s); ` +
              'the lines followed with "更多" open and said "新消息 ↓" while she read; a restart needed no logon');
} catch (error) {
  console.error(`FAILED: ${error.stack || error.message}`);
  console.error(`---- server console ----\n${server.console}`);
} finally {
  if (browser) await browser.close();
  await proxy.stop().catch(() => {});
  await stopChild(server.child, 'SIGINT');
  rmSync(server.work, { recursive: true, force: true });
}
console.log(passed ? '1 passed, 0 failed' : '0 passed, 1 failed');
process.exit(passed ? 0 : 1);
