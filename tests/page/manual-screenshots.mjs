// Takes the screenshots the user manual shows (docs/manual/images/) from the running program:
// quorvane-sim serves the real page and runs a redial series on its simulated Phone Link and
// line. QUORVANE_SIM names the program (default: the linux preset's build).
//   node manual-screenshots.mjs [FOLDER]
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defaultViewport, launchBrowser } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const out = resolve(process.argv[2] ?? join(root, 'docs', 'manual', 'images'));
const sim = process.env.QUORVANE_SIM ?? join(root, 'build', 'linux', 'bin', 'quorvane-sim');

async function until(predicate, what, timeoutMs = 120000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const data = await mkdtemp(join(tmpdir(), 'quorvane-manual-'));
// The first number meets busy lines, an announcement and then a person; of the two numbers dialled
// in turn afterwards, the first stays busy and the second answers on its second call.
const child = spawn(sim, ['--scenario', 'busy,busy,announcement,ring:3+answer;busy;busy,ring:1+answer', '--data', data],
  { stdio: ['pipe', 'pipe', 'inherit'] });
const address = await new Promise((resolveAddress, reject) => {
  let text = '';
  child.stdout.on('data', (d) => {
    text += d;
    const end = text.indexOf('\n');
    if (end >= 0) resolveAddress(text.slice(0, end));
  });
  child.on('exit', (code) => reject(new Error(`quorvane-sim ended with ${code}`)));
});

await mkdir(out, { recursive: true });
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: defaultViewport, locale: 'ja-JP' });
  const page = await context.newPage();
  const shot = (name) => page.screenshot({ path: join(out, name), fullPage: false });
  await page.goto(address);
  // A picture shows the state, not a frame of the way to it: the level bar glides to each new
  // level, and a shot taken mid-way shows a level that never was.
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  await until(async () => (await page.locator('#log').innerText()).includes('を起動しました'), 'start-up');

  // A scheduled start an hour and a half from now, counting down.
  const later = new Date(Date.now() + 90 * 60 * 1000);
  const hhmm = String(later.getHours()).padStart(2, '0') + ':' + String(later.getMinutes()).padStart(2, '0');
  await page.locator('#number').fill('03-5321-1111');
  await page.locator('#schedTime').fill(hhmm);
  await page.locator('#schedBtn').click();
  await until(() => page.locator('#schedLine').isVisible(), 'the countdown');
  await shot('schedule.png');
  await page.locator('#schedCancel').click();
  await until(async () => !(await page.locator('#schedLine').isVisible()), 'the cancelled schedule');
  await page.locator('#schedTime').fill('');

  await page.locator('#startBtn').click();
  // The third call rings after two busy ones and an announcement.
  await until(async () => (await page.locator('#phase').innerText()).startsWith('呼出中') &&
    Number(await page.locator('#sBusy').innerText()) === 2, 'ringing');
  // While the ringing tone sounds: the monitor shows its level and its kind.
  await until(async () => (await page.locator('#aLevel').innerText()).endsWith('dBFS') &&
    (await page.locator('#aKind').innerText()) === 'トーン', 'the ringing tone on the monitor');
  await shot('main.png');
  await until(() => page.locator('#banner').isVisible(), 'the answer');
  await shot('connected.png');
  await page.locator('#bannerClose').click();

  // Two numbers in turn: the status names the one being dialled, the banner the one that answered.
  await page.locator('#number').fill('06-6208-8181\n06-6208-8282');
  await page.locator('#startBtn').click();
  await until(async () => (await page.locator('#phase').innerText()) === '呼出中（第 4 回・06-6208-8282）', 'the second number ringing');
  await shot('numbers.png');
  await until(() => page.locator('#bannerNumber').isVisible(), 'the answer on the second number');
  await page.locator('#bannerClose').click();
  await page.locator('#number').fill('03-5321-1111');

  // The day's history holds both series: the summary counts the two answers once both are rows.
  await page.locator('.tab[data-tab="history"]').click();
  await until(async () => (await page.locator('#histSummary').innerText()).includes('応答 2'), 'the history of both series');
  await shot('history.png');

  await page.locator('.tab[data-tab="setup"]').click();
  await shot('setup-auto.png');
  await page.locator('#dClick').check();
  await page.locator('[data-rec=number]').scrollIntoViewIfNeeded();
  await shot('setup-click.png');
  await page.locator('.tab[data-tab="audio"]').click();
  // The tabs share the window's scroll position: the setup tab left it at its bottom.
  await page.evaluate(() => window.scrollTo(0, 0));
  await shot('audio.png');
  // The check as the user sees it once every line has its mark: the copy button is enabled last.
  await page.locator('#selfCheckStart').click();
  await until(() => page.locator('#selfCheckCopy').isEnabled(), 'the finished self-check');
  // The card's head with its buttons just below the header, which stays on top when scrolled.
  await page.locator('#selfCheckCard').evaluate((card) => window.scrollTo(0,
    card.getBoundingClientRect().top + window.scrollY - document.querySelector('header').offsetHeight - 16));
  await shot('self-check.png');
  await context.close();
} finally {
  await browser.close();
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
  await rm(data, { recursive: true, force: true });
}
console.log(`screenshots in ${out}`);
