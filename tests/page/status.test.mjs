// The live status display that onStatus refreshes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { PNG } from './png.mjs';
import { presets, settings, status } from './fixtures.mjs';

const withPage = useBrowser();

const green = 'rgb(19, 129, 75)';
const brand = 'rgb(15, 108, 189)';
const colourOf = (ui, sel) => ui.page.locator(sel).evaluate((e) => getComputedStyle(e).color);

describe('engine state', () => {
  test('phase text, attempt suffix and colour', async () => {
    const cases = [
      [{ running: true, phase: '発信中', attempt: 0 }, '発信中', false],
      [{ running: true, phase: '呼出中', attempt: 3 }, '呼出中（第 3 回）', false],
      [{ running: true, phase: 'インターバル', attempt: 12, connected: true }, 'インターバル（第 12 回）', false],
      [{ running: false, phase: '停止', attempt: 4 }, '停止中', false],
      [{ running: false, phase: '接続しました', attempt: 5, connected: true }, 'つながりました', true],
      [{ running: false, phase: '接続しました', attempt: 5 }, '待機中', false],
      [{ running: false, phase: '待機中' }, '待機中', false],
      // Several numbers: the attempt names the number it dials; one number stays as it was.
      [{ running: true, phase: '呼出中', attempt: 3, number: '06-1234-5678', numbers: 2 }, '呼出中（第 3 回・06-1234-5678）', false],
      [{ running: true, phase: '呼出中', attempt: 3, number: '06-1234-5678', numbers: 1 }, '呼出中（第 3 回）', false],
    ];
    await withPage({}, async (ui) => {
      for (const [engine, text, isGreen] of cases) {
        await ui.push('onStatus', status({ engine }));
        assert.equal(await ui.text('#phase'), text, JSON.stringify(engine));
        assert.equal((await colourOf(ui, '#phase')) === green, isGreen, JSON.stringify(engine) + ' colour');
      }
    });
  });

  test('elapsed time is minutes and two-digit seconds, kept after a stop', async () => {
    const cases = [[0, '0:00'], [59.99, '0:59'], [60, '1:00'], [4503.9, '75:03'], [36005, '600:05']];
    await withPage({}, async (ui) => {
      for (const [elapsed, text] of cases) {
        await ui.push('onStatus', status({ engine: { running: true, phase: '発信中', elapsed } }));
        assert.equal(await ui.text('#sTime'), text, String(elapsed));
      }
      await ui.push('onStatus', status({ engine: { running: true, phase: '呼出中', attempt: 7, elapsed: 4503.2, counts: { 話中: 5, アナウンス: 1 } } }));
      await ui.push('onStatus', status({ engine: { running: false, phase: '停止', reason: '停止ボタン', attempt: 7, elapsed: 0, counts: { 話中: 5, アナウンス: 1 } } }));
      assert.equal(await ui.text('#phase'), '停止中');
      assert.equal(await ui.text('#reason'), '停止ボタン');
      assert.equal(await ui.text('#sTime'), '75:03');
      assert.equal(await ui.text('#sAttempt'), '7');
      assert.equal(await ui.text('#sBusy'), '5');
      assert.equal(await ui.text('#sAnn'), '1');
    });
  });

  test('other outcomes are listed in a fixed order, zero counts left out', async () => {
    await withPage({}, async (ui) => {
      const counts = { 呼出タイムアウト: 2, 応答: 1, 話中: 3, 通話終了: 4, 無反応: 0, 連続音: 1 };
      await ui.push('onStatus', status({ engine: { running: true, phase: '発信中', counts } }));
      assert.equal(await ui.text('#sOther'), 'その他: 通話終了 4 / 連続音 1 / 呼出タイムアウト 2');
      await ui.push('onStatus', status({ engine: { running: true, phase: '発信中', counts: { 話中: 3 } } }));
      assert.equal(await ui.text('#sOther'), '');
      assert.equal(await ui.text('#sAnn'), '0');
    });
  });

  test('while running: stop button, locked number and presets; afterwards back', async () => {
    const config = settings({ presets: presets([['A', '0312'], ['', '']]) });
    await withPage({ config }, async (ui) => {
      const presetEnabled = () => ui.page.locator('#presetList button').evaluateAll((bs) => bs.slice(0, 4).map((b) => !b.disabled));
      await ui.push('onStatus', status({ engine: { running: true, phase: '発信中', attempt: 1, hasLast: true } }));
      assert.equal(await ui.visible('#startBtn'), false);
      assert.equal(await ui.visible('#stopBtn'), true);
      assert.equal(await ui.page.locator('#number').isDisabled(), true);
      assert.deepEqual(await presetEnabled(), [false, false, false, false]);
      assert.equal(await ui.page.locator('#regLast').isDisabled(), true, 'not while running');

      await ui.page.click('#stopBtn');
      await ui.settle();
      assert.deepEqual(await ui.calls('goStop'), [[]]);

      await ui.push('onStatus', status({ engine: { running: false, phase: '停止', attempt: 1, hasLast: true } }));
      assert.equal(await ui.visible('#startBtn'), true);
      assert.equal(await ui.visible('#stopBtn'), false);
      assert.equal(await ui.page.locator('#number').isEnabled(), true);
      assert.deepEqual(await presetEnabled(), [true, true, false, false]);
      assert.equal(await ui.page.locator('#regLast').isEnabled(), true);

      await ui.push('onStatus', status({ engine: { running: false, hasLast: false } }));
      assert.equal(await ui.page.locator('#regLast').isDisabled(), true);
    });
  });
});

describe('the answer banner', () => {
  test('names the number that answered when the series took several in turn', async () => {
    const cases = [
      [{ connected: true, number: '06-1234-5678', numbers: 2 }, '06-1234-5678 の相手が応答しました'],
      [{ connected: true, number: '03-1234-5678', numbers: 1 }, null],
      [{ connected: false, number: '06-1234-5678', numbers: 2 }, null],
    ];
    await withPage({}, async (ui) => {
      await ui.push('onConnected');
      for (const [engine, named] of cases) {
        await ui.push('onStatus', status({ engine: { running: false, phase: '接続しました', attempt: 2, ...engine } }));
        assert.equal(await ui.visible('#bannerNumber'), named !== null, JSON.stringify(engine));
        if (named !== null) assert.equal(await ui.text('#bannerNumber'), named);
      }
    });
  });
});

describe('audio monitor', () => {
  const fill = (ui) => ui.page.evaluate(() => {
    const bar = document.getElementById('meter').getBoundingClientRect().width;
    const track = document.getElementById('meter').parentElement.getBoundingClientRect().width;
    return bar / track;
  });

  test('the level bar spans −70 to 0 dBFS and is empty without audio', async () => {
    const cases = [[-35, 0.5], [-70, 0], [-90, 0], [0, 1], [6, 1], [-17.5, 0.75]];
    await withPage({}, async (ui) => {
      for (const [levelDb, expected] of cases) {
        await ui.push('onStatus', status({ audio: { levelDb, kind: '音声' } }));
        assert.ok(Math.abs((await fill(ui)) - expected) < 0.01, `${levelDb} dBFS fills ${await fill(ui)}`);
      }
      await ui.push('onStatus', status({ audioOk: false, audio: { levelDb: -10, kind: 'トーン', peakHz: 400 } }));
      assert.equal(await fill(ui), 0);
      for (const id of ['aLevel', 'aKind', 'aPeak']) assert.equal(await ui.text('#' + id), '-', id);
    });
  });

  test('the bar colours run green to red over the whole track', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onStatus', status({ audio: { levelDb: -35 } }));
      const shot = await ui.page.locator('#meter').screenshot();
      // At half the track the bar ends on the gradient's middle (yellow), not on red.
      const img = PNG.decode(shot);
      const [r, g, b] = img.pixel(img.width - 2, Math.floor(img.height / 2));
      assert.ok(r > 180 && g > 140 && b < 120, `end colour ${r},${g},${b} is yellow`);
      const [r0, g0] = img.pixel(1, Math.floor(img.height / 2));
      assert.ok(g0 > r0, 'the start is green');
    });
  });

  test('monitor values and their "-" forms', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onStatus', status({
        audio: { levelDb: -23.6, kind: 'トーン', peakHz: 399.6, ringCount: 2, lastToneOn: 1.004, lastToneOff: 1.996, voiceSec: 2.34, fpName: '混雑', fpScore: 0.876 },
        audioName: '<ヘッドセット>',
      }));
      const texts = async () => Object.fromEntries(await Promise.all(
        ['aLevel', 'aKind', 'aPeak', 'aCad', 'aRing', 'aVoice', 'aFp', 'aDev'].map(async (id) => [id, await ui.text('#' + id)])));
      assert.deepEqual(await texts(), {
        aLevel: '-24 dBFS', aKind: 'トーン', aPeak: '400 Hz', aCad: '1.00 秒 / 2.00 秒', aRing: '2',
        aVoice: '2.3 秒', aFp: '混雑（0.88）', aDev: '<ヘッドセット>',
      });
      const toneColour = await colourOf(ui, '#aKind .pill');

      await ui.push('onStatus', status({ audio: { levelDb: -40, kind: '音声', peakHz: 399 }, audioName: '' }));
      assert.deepEqual(await texts(), {
        aLevel: '-40 dBFS', aKind: '音声', aPeak: '-', aCad: '-', aRing: '0', aVoice: '-', aFp: '-', aDev: '-',
      });
      const voiceColour = await colourOf(ui, '#aKind .pill');
      // Digital zeros (the detector's -240 dBFS) are silence, not a number.
      for (const [levelDb, shown] of [[-240, '無音'], [-100, '無音'], [-99.6, '-100 dBFS']]) {
        await ui.push('onStatus', status({ audio: { levelDb, kind: '無音' } }));
        assert.equal(await ui.text('#aLevel'), shown, String(levelDb));
      }
      await ui.push('onStatus', status({ audio: { kind: '無音' } }));
      const plainColour = await colourOf(ui, '#aKind .pill');
      // Music and a notification sound are no voice: neither may look like one.
      const colours = [toneColour, voiceColour, plainColour];
      for (const kind of ['音楽', '効果音']) {
        await ui.push('onStatus', status({ audio: { levelDb: -30, kind } }));
        assert.equal(await ui.text('#aKind'), kind);
        colours.push(await colourOf(ui, '#aKind .pill'));
      }
      await ui.push('onStatus', status({ audio: { kind: '' } }));
      assert.equal(await ui.text('#aKind'), '-');
      assert.equal(voiceColour, green);
      assert.equal(new Set(colours).size, 5, 'tone, voice, music, chime and other look different');

      // Cadence, voice and match do not depend on audioOk.
      await ui.push('onStatus', status({ audioOk: false, audio: { lastToneOn: 0.5, lastToneOff: 0.5, voiceSec: 1, fpName: 'x', fpScore: 0.9, ringCount: 1 } }));
      assert.deepEqual(await texts(), {
        aLevel: '-', aKind: '-', aPeak: '-', aCad: '0.50 秒 / 0.50 秒', aRing: '1', aVoice: '1.0 秒', aFp: 'x（0.90）',
        aDev: 'スピーカー (Realtek High Definition Audio)',
      });
    });
  });

  test('capture error box', async () => {
    await withPage({}, async (ui) => {
      assert.equal(await ui.visible('#audioErr'), false);
      await ui.push('onStatus', status({ audioOk: false, audioErr: 'デバイスを開けません' }));
      assert.equal(await ui.visible('#audioErr'), true);
      assert.equal(await ui.text('#audioErr'), 'デバイスを開けません');
      await ui.push('onStatus', status());
      assert.equal(await ui.visible('#audioErr'), false);
    });
  });
});

describe('header state line', () => {
  test('Phone Link window and automation helper', async () => {
    await withPage({}, async (ui) => {
      assert.equal(await ui.text('#uiaState'), '準備中…');
      assert.equal(await ui.text('#winState'), '確認中…');
      const cases = [
        [{ window: 'スマートフォン連携', uiaOn: true }, '検出', green, '有効', green, ''],
        [{ window: '', uiaOn: false }, '見つかりません', brand, '準備中…', green, ''],
        [{ window: '', uiaOn: true, uiaErr: '補助プロセスが応答しません' }, '見つかりません', brand, 'エラー', brand, '補助プロセスが応答しません'],
        [{ window: 'x', uiaOn: true }, '検出', green, '有効', green, ''],
      ];
      for (const [st, win, winColour, uia, uiaColour, tip] of cases) {
        await ui.push('onStatus', status(st));
        assert.equal(await ui.text('#winState'), win);
        assert.equal(await colourOf(ui, '#winState'), winColour);
        assert.equal(await ui.text('#uiaState'), uia);
        assert.equal(await colourOf(ui, '#uiaState'), uiaColour);
        assert.equal(await ui.page.getAttribute('#uiaState', 'title'), tip);
        // The reason is on the page itself, not only in a tooltip a user may never hover.
        assert.equal(await ui.visible('#uiaReason'), tip !== '');
        assert.equal(await ui.text('#uiaReason'), tip ? 'UI自動操作のエラー: ' + tip : '');
        // Where the user reads that Phone Link is missing, the way to start it stands beside it.
        assert.equal(await ui.visible('#winOpen'), win === '見つかりません', win);
      }
      await ui.push('onStatus', status({ window: '' }));
      await ui.page.click('#winOpen');
      await ui.settle();
      assert.equal((await ui.calls('goOpenPhoneLink')).length, 1);
    });
  });
});
