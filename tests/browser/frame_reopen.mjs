// The classic message frame comes back by itself. ann and bob chat in the
// frameset, bob through a small proxy. The server is restarted (stopped,
// then started again on its state file) and ann talks at once: bob's frame
// opens again by itself with the place of the last line it showed, and
// shows every line once, in order, with no new logon. Then bob's proxy is
// stopped while ann talks, and started again: the same. Last, a line said
// with a session the server no longer knows opens the logon notice in the
// whole window.
//
//   node frame_reopen.mjs BINARY SITE_DIR [SCREENSHOT_DIR]
import { mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  classicUserInLobby, cuttableProxy, freePort, launchChromium, restartServer, shoot, sleep, startServer, stopChild,
} from './browser_support.mjs';

const [binary, siteDir, shotDir = path.join(os.tmpdir(), 'tolvan-shots')] = process.argv.slice(2);
mkdirSync(shotDir, { recursive: true });

const serverIni = '[general]\nhistory_lines = 50\nframe_history = 20\nline_burst = 0\nlines_per_minute = 0\n' +
  'max_sessions_per_account = 0\n' +
  '[user_database]\nhash_memory_kib = 8\nhash_passes = 1\nregistrations_per_minute = 0\nmax_pending_per_address = 0\n';

// The numbered lines "Q<n>Z" a message frame shows, in order.
async function numbersIn(chat) {
  const frame = chat.frame({ name: 'messages' });
  const text = frame ? await frame.evaluate(() => document.body ? document.body.innerText : '').catch(() => '') : '';
  return [...text.matchAll(/Q(\d+)Z/g)].map((m) => Number(m[1]));
}

async function waitForNumber(user, n, timeout = 20000) {
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    if ((await numbersIn(user.chat)).includes(n)) return;
    await sleep(100);
  }
  throw new Error(`${user.name}'s frame never showed Q${n}Z; it shows ${await numbersIn(user.chat)}`);
}

function expectAll(shown, last, what) {
  const wanted = Array.from({ length: last }, (_, i) => i + 1);
  if (shown.join(',') !== wanted.join(',')) {
    throw new Error(`${what}: the frame shows ${shown.join(',')}, not 1..${last} once each in order`);
  }
}

const server = await startServer(binary, siteDir, serverIni);
const base = `http://127.0.0.1:${server.httpPort}`;
const proxyPort = await freePort();
const proxy = cuttableProxy(proxyPort, server.httpPort);
await proxy.start();
let browser;
let passed = false;
try {
  browser = await launchChromium();
  const ann = await classicUserInLobby(browser, base, 'ann');
  const bob = await classicUserInLobby(browser, `http://127.0.0.1:${proxyPort}`, 'bob');
  let n = 0;
  const annSays = async (count) => { for (let i = 0; i < count; i++) await ann.say(`Q${++n}Z`); };

  await annSays(3);
  await waitForNumber(bob, n);

  // A restart: the frame ends, and ann talks as soon as the server is back.
  await restartServer(binary, server, 'SIGTERM');
  await annSays(3);
  await waitForNumber(bob, n);
  await waitForNumber(ann, n);
  await sleep(500);
  expectAll(await numbersIn(bob.chat), n, 'bob after a restart');
  expectAll(await numbersIn(ann.chat), n, 'ann after a restart');
  if ((await bob.chat.content()).includes('对不起，您的登录已经信息无效')) throw new Error('bob was logged out');

  // A proxy that stops and starts again while ann talks.
  await proxy.stop();
  await sleep(300);
  await annSays(4);
  await sleep(1500);
  await proxy.start();
  await annSays(1);
  await waitForNumber(bob, n);
  await sleep(500);
  expectAll(await numbersIn(bob.chat), n, 'bob after his proxy came back');
  await shoot(bob.chat, path.join(shotDir, 'frame-reopened.png'));

  // A session the server no longer knows: the notice fills the window.
  await ann.chat.evaluate(() => { frames.form.document.mainform.session.value = 'gone'; });
  await ann.form.fill('input[name=messagetemp]', 'Q99Z');
  await ann.form.click('input[name=submit1]');
  await ann.chat.waitForURL(/\/goto$/, { timeout: 5000 });
  if (!(await ann.chat.content()).includes('对不起，您的登录已经信息无效')) throw new Error('no notice in the window');
  passed = true;
  console.log('ok: the message frame came back after a restart and after its proxy stopped, every line once, in order');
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
