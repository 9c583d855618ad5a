// Takes the screenshots of the page that the user manual shows (docs/manual/images/), with the
// page in headless Chromium against the scripted bridge: node manual-screenshots.mjs [FOLDER]
import { mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defaultViewport, launchBrowser, openPage } from './harness.mjs';
import { fingerprint, point, presets, settings, status } from './fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, '..', '..', 'docs', 'manual', 'images'));

const config = settings({
  number: '03-5321-1111',
  dialMethod: 'auto',
  presets: presets([
    ['市役所 予約窓口', '03-5321-1111'],
    ['かかりつけ病院', '0120-123-456'],
  ]),
  numberPos: point({ set: true, x: 212, y: 548, winTitle: 'スマートフォン連携', color: 0x00f3efe9 }),
  callBtnPos: point({ useUia: true, uiaType: 'Button', uiaName: '通話', uiaId: 'CallButton' }),
  fingerprints: [fingerprint('混雑アナウンス', 312)],
});

const logs = [
  '09:00:00  クオルヴェイン v1.2.0 を起動しました',
  '09:00:04  スマートフォン連携の準備ができました（最小化しました）',
  '09:01:10  開始: 0353211111（自動）',
  '09:01:12  第 1 回: 話中',
  '09:01:15  第 2 回: 話中',
  '09:01:19  第 3 回: アナウンス（混雑アナウンス 0.91）',
];

const redialing = status({
  engine: {
    running: true, phase: '呼出中', reason: '呼出音 2 回', attempt: 4, elapsed: 31.6,
    counts: { 話中: 2, アナウンス: 1 }, hasLast: true,
  },
  audio: { levelDb: -21.4, kind: 'トーン', peakHz: 400.2, ringCount: 2, lastToneOn: 1.02, lastToneOff: 1.98 },
});

const devices = [
  { id: 'a', name: 'スピーカー (Realtek High Definition Audio)' },
  { id: 'b', name: 'ヘッドセット (USB Audio)' },
];

await mkdir(out, { recursive: true });
const browser = await launchBrowser();
try {
  const ui = await openPage(browser, { viewport: defaultViewport, config, logs, devices });
  const shot = (name) => ui.page.screenshot({ path: join(out, name), fullPage: false });
  await ui.push('onStatus', redialing);
  await ui.tick(1000);
  await shot('main.png');

  await ui.page.click('[data-tab=setup]');
  await ui.settle();
  await shot('setup-auto.png');
  await ui.page.click('#dClick');
  await ui.settle();
  await ui.page.locator('[data-rec=number]').scrollIntoViewIfNeeded();
  await shot('setup-click.png');

  await ui.page.click('[data-tab=audio]');
  await ui.settle();
  await shot('audio.png');

  await ui.page.click('[data-tab=main]');
  await ui.push('onStatus', status({ engine: { running: false, phase: '接続しました', connected: true, attempt: 5, counts: { 話中: 3, アナウンス: 1, 応答: 1 }, hasLast: true } }));
  await ui.push('onConnected');
  await shot('connected.png');
  await ui.context.close();
} finally {
  await browser.close();
}
console.log(`screenshots in ${out}`);
