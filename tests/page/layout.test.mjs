// The document as a whole: self-contained, Japanese, fitting the window; and screenshots of it
// (build/page-artifacts/) for a person to look at.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { defaultViewport, minimumViewport, useBrowser } from './harness.mjs';
import { fingerprint, point, presets, settings, status } from './fixtures.mjs';

const withPage = useBrowser();

const config = (dialMethod) => settings({
  number: '03-5321-1111',
  dialMethod,
  presets: presets([
    ['都庁 総合窓口', '03-5321-1111'],
    ['かかりつけ病院', '0120-123-456'],
    ['', '0570-000-777'],
  ]),
  numberPos: point({ set: true, x: 212, y: 548, winTitle: 'スマートフォン連携', color: 0x00f3efe9 }),
  callBtnPos: point({ useUia: true, uiaType: 'Button', uiaName: '通話', uiaId: 'CallButton' }),
  fingerprints: [fingerprint('混雑アナウンス', 312), fingerprint('アナウンス0303-091512', 540)],
});

const busy = status({
  engine: {
    running: true, phase: '呼出中', reason: '呼出音 2 回', attempt: 14, elapsed: 431.6,
    counts: { 話中: 11, アナウンス: 1, 通話終了: 1 }, hasLast: true,
  },
  audio: { levelDb: -21.4, kind: 'トーン', peakHz: 400.2, ringCount: 2, lastToneOn: 1.02, lastToneOff: 1.98 },
});

const logs = [
  '09:00:00  クオルヴェイン v1.3.0 を起動しました',
  '09:00:04  スマートフォン連携の準備ができました（最小化しました）',
  '09:01:10  開始: 0353211111（自動）',
  '09:01:12  第 1 回: 話中',
  '09:01:15  第 2 回: 話中',
  '09:01:19  第 3 回: アナウンス（混雑アナウンス 0.91）',
];

describe('document', () => {
  test('is one self-contained Japanese document', async () => {
    await withPage({}, async (ui) => {
      const doc = await ui.page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        charset: document.characterSet,
        outside: [...document.querySelectorAll('[src], link[href], [srcset]')].length,
      }));
      assert.deepEqual(doc, { lang: 'ja', title: 'クオルヴェイン', charset: 'UTF-8', outside: 0 });
      // The harness fails the test on any request the page makes besides itself.
    });
  });

  for (const viewport of [minimumViewport, defaultViewport]) {
    test(`fits ${viewport.width}×${viewport.height} without sideways scrolling; the start button in view`, async () => {
      await withPage({ viewport, config: config('click'), logs, devices: [{ id: 'a', name: 'スピーカー (Realtek High Definition Audio)' }] }, async (ui) => {
        await ui.push('onStatus', busy);
        for (const tab of ['main', 'setup', 'audio']) {
          await ui.page.click(`[data-tab=${tab}]`);
          const width = await ui.page.evaluate(() => document.documentElement.scrollWidth);
          assert.ok(width <= viewport.width, `${tab}: ${width} px wide`);
        }
        await ui.page.click('[data-tab=main]');
        await ui.push('onStatus', status());
        const start = await ui.page.locator('#startBtn').boundingBox();
        assert.ok(start.y + start.height <= viewport.height, 'start button above the fold');
      });
    });
  }
});

describe('screenshots', () => {
  for (const [size, viewport] of [['min', minimumViewport], ['default', defaultViewport]]) {
    test(`tabs and banner at the ${size} size`, async () => {
      const devices = [
        { id: 'a', name: 'スピーカー (Realtek High Definition Audio)' },
        { id: 'b', name: 'ヘッドセット (Jabra Evolve2 30)' },
      ];
      await withPage({ viewport, config: config('click'), logs, devices }, async (ui) => {
        await ui.push('onStatus', busy);
        await ui.push('onPLStartup', 'needlink', 'スマートフォンとの連携が必要です。前面に表示したスマートフォン連携の案内に従って、スマートフォンを連携してください。完了すると自動で最小化します。');
        await ui.tick(3000);
        await ui.screenshot(`${size}-main.png`);

        await ui.page.click('[data-tab=setup]');
        await ui.screenshot(`${size}-setup-click.png`);
        await ui.page.click('#dAuto');
        await ui.page.click('#plCheck');
        await ui.settle();
        await ui.screenshot(`${size}-setup-auto.png`);

        await ui.page.click('[data-tab=audio]');
        await ui.settle();
        await ui.screenshot(`${size}-audio.png`);

        await ui.page.click('[data-tab=main]');
        await ui.push('onStatus', status({ engine: { running: false, phase: '接続しました', connected: true, attempt: 15, counts: { 話中: 12, アナウンス: 1, 応答: 1 }, hasLast: true } }));
        await ui.push('onConnected');
        await ui.screenshot(`${size}-banner.png`, { fullPage: false });
        assert.equal(await ui.visible('#banner'), true);
      });
    });
  }

  test('picker and countdown', async () => {
    const items = [
      { name: '通話', aid: 'CallButton', type: 'Button' },
      { name: '', aid: 'EndCallButton', type: 'Button' },
      { name: '番号を入力', aid: 'DialPadTextBox', type: 'Edit' },
      { name: '', aid: '', type: 'Button' },
    ];
    await withPage({ config: config('click'), uiaList: { ok: true, windows: ['スマートフォン連携'], items } }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      await ui.push('countdown', 'hangup', 3);
      await ui.screenshot('min-countdown.png', { fullPage: false });
      await ui.push('countdown', 'hangup', 0);
      await ui.page.click('[data-pick=hangup]');
      await ui.settle();
      await ui.screenshot('min-picker.png', { fullPage: false });
      assert.equal(await ui.page.locator('#pkList tr').count(), 4);
    });
  });
});
