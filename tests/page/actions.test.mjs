// The buttons that call the program, and what the page does with the answers.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { settings, status } from './fixtures.mjs';

const withPage = useBrowser();

describe('starting and testing', () => {
  test('"リダイアル開始" saves the typed number before it starts', async () => {
    await withPage({ results: { goSaveSettings: { hold: true } } }, async (ui) => {
      await ui.page.locator('#number').fill('03-1234-5678');
      await ui.page.click('#startBtn');
      await ui.settle();
      assert.equal((await ui.calls('goStart')).length, 0);
      assert.equal((await ui.lastSave()).number, '03-1234-5678');
      await ui.release('goSaveSettings');
      await ui.settle();
      assert.deepEqual(await ui.calls('goStart'), [[]]);
    });
  });

  test('a refused start: toast and a page-only log line', async () => {
    const results = { goStart: { error: 'スマートフォン連携のウィンドウが見つかりません' } };
    await withPage({ results, config: settings({ number: '0312345678' }) }, async (ui) => {
      await ui.page.click('#startBtn');
      await ui.settle();
      assert.equal(await ui.text('#toast'), 'スマートフォン連携のウィンドウが見つかりません');
      assert.equal(await ui.page.locator('#log').textContent(), '開始できません: スマートフォン連携のウィンドウが見つかりません\n');
      assert.equal(await ui.page.locator('#startBtn').isEnabled(), true, 'ready for another try');
    });
  });

  test('"テスト発信" saves then dials once; a refusal is a toast', async () => {
    const results = { goTestDial: { error: '電話番号を入力してください' } };
    await withPage({ results }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      await ui.page.click('#testDial');
      await ui.settle();
      const order = (await ui.events()).filter((e) => e.type === 'call' && !['goGetConfig', 'goGetLogs', 'goVersion', 'goPageReady'].includes(e.name)).map((e) => e.name);
      assert.deepEqual(order, ['goSaveSettings', 'goTestDial']);
      assert.equal(await ui.text('#toast'), '電話番号を入力してください');
      await ui.page.click('#testHangup');
      await ui.settle();
      assert.deepEqual(await ui.calls('goTestHangup'), [[]]);
    });
  });
});

describe('registering announcements', () => {
  test('"直前の音声を登録" sends the name, thanks the user and empties the field', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onStatus', status({ engine: { running: false, phase: '接続しました', connected: true, hasLast: true } }));
      await ui.page.locator('#lastName').fill('混雑アナウンス');
      await ui.page.click('#regLast');
      await ui.settle();
      assert.deepEqual(await ui.calls('goRegisterLast'), [['混雑アナウンス']]);
      assert.equal(await ui.text('#toast'), '登録しました。もう一度「リダイアル開始」を押してください');
      assert.equal(await ui.page.inputValue('#lastName'), '');

      await ui.script('goRegisterLast', { error: '直前の発信の音声がありません' });
      await ui.page.locator('#lastName').fill('二回目');
      await ui.page.click('#regLast');
      await ui.settle();
      assert.equal(await ui.text('#toast'), '直前の発信の音声がありません');
      assert.equal(await ui.page.inputValue('#lastName'), '二回目', 'kept for another try');
    });
  });

  test('"登録" registers the live audio with the typed name', async () => {
    await withPage({}, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      await ui.page.click('#regLive');
      await ui.settle();
      assert.deepEqual(await ui.calls('goRegisterLive'), [['']], 'an empty name is the program\'s to fill');
      assert.equal(await ui.text('#toast'), '登録しました');

      await ui.script('goRegisterLive', { error: '直近 15 秒に十分な長さの音声がありません' });
      await ui.page.locator('#liveName').fill('話中案内');
      await ui.page.click('#regLive');
      await ui.settle();
      assert.equal(await ui.text('#toast'), '直近 15 秒に十分な長さの音声がありません');
      assert.equal(await ui.page.inputValue('#liveName'), '話中案内');
    });
  });
});

describe('setup buttons', () => {
  test('record, clear and other buttons pass their kinds', async () => {
    await withPage({ config: settings({ dialMethod: 'click' }) }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      for (const kind of ['window', 'number', 'call', 'hangup']) await ui.page.click(`[data-rec=${kind}]`);
      for (const kind of ['number', 'call', 'hangup']) await ui.page.click(`[data-clr=${kind}]`);
      await ui.page.click('#askYes');  // the hang-up record is erased only when confirmed
      await ui.page.click('#openPL');
      await ui.page.click('#plShow');
      await ui.page.click('[data-tab=main]');
      await ui.page.click('#openFolder');
      await ui.settle();
      assert.deepEqual(await ui.calls('goRecord'), [['window'], ['number'], ['call'], ['hangup']]);
      assert.deepEqual(await ui.calls('goClearPoint'), [['number'], ['call'], ['hangup']]);
      assert.deepEqual(await ui.calls('goOpenPhoneLink'), [[]]);
      assert.deepEqual(await ui.calls('goShowPhoneLink'), [[]]);
      assert.deepEqual(await ui.calls('goOpenFolder'), [[]]);
      assert.equal((await ui.saves()).length, 0, 'buttons are not edits');
    });
  });

  test('the header shows the program\'s version and opens the manual, or says why not', async () => {
    await withPage({}, async (ui) => {
      await ui.settle();
      assert.equal(await ui.text('#version'), 'v1.3.0');
      await ui.page.click('#openManual');
      await ui.script('goOpenManual', { error: '利用マニュアルが見つかりません' });
      await ui.page.click('#openManual');
      await ui.settle();
      assert.deepEqual(await ui.calls('goOpenManual'), [[], []]);
      assert.equal(await ui.text('#toast'), '利用マニュアルが見つかりません');
    });
  });

  test('the detection test reports OK, the first missing part, or the error', async () => {
    const cases = [
      [{ value: { main: true, iconic: true, site: true, keypad: true, inCall: false, callText: '' } },
        'OK　スマートフォン連携の［通話］画面を検出しました', 'rgb(19, 129, 75)'],
      [{ value: { main: true, site: true, keypad: true, inCall: true, callText: '通話中' } },
        'OK　スマートフォン連携の［通話］画面を検出しました（現在通話中）', 'rgb(19, 129, 75)'],
      [{ value: { main: false, site: false, keypad: false } },
        'NG　スマートフォン連携のウィンドウが見つかりません。起動してください', 'rgb(15, 108, 189)'],
      [{ value: { main: true, site: false, keypad: false } },
        'NG　［通話］画面（キーパッド）が見つかりません。スマートフォンが接続済みか確認してください', 'rgb(15, 108, 189)'],
      [{ value: { main: true, site: false, keypad: true } }, 'NG　入力先が見つかりません', 'rgb(15, 108, 189)'],
      [{ error: 'UI オートメーション補助が起動していません' }, '確認できません: UI オートメーション補助が起動していません', null],
    ];
    await withPage({}, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      for (const [result, text, colour] of cases) {
        await ui.script('goPLCheck', { ...result, hold: true });
        await ui.page.click('#plCheck');
        assert.equal(await ui.text('#plCheckResult'), '確認中…');
        await ui.release('goPLCheck');
        await ui.settle();
        assert.equal(await ui.text('#plCheckResult'), text);
        if (colour) {
          assert.equal(await ui.page.locator('#plCheckResult b').evaluate((e) => getComputedStyle(e).color), colour);
          assert.equal(await ui.page.locator('#plCheckResult b').evaluate((e) => getComputedStyle(e).fontWeight), '700');
        }
      }
    });
  });
});
