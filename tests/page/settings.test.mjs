// How the page shows the settings and what it sends back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { fingerprint, point, settings } from './fixtures.mjs';

const withPage = useBrowser();

const rgb = { ok: 'rgb(19, 129, 75)', sub: 'rgb(93, 101, 117)', brand: 'rgb(15, 108, 189)' };
const colourOf = (ui, sel) => ui.page.locator(sel).evaluate((e) => getComputedStyle(e).color);

describe('showing the settings', () => {
  test('onConfig fills fields, check boxes, the method and the selector', async () => {
    const config = settings({
      number: '0120-444-444', dialMethod: 'uri', hangupMethod: '', hangupKey: 'Ctrl+E',
      intervalSec: 2.5, maxAttempts: 30, silenceDb: -45, typeNumber: true, alertSound: false,
    });
    await withPage({ config }, async (ui) => {
      const value = (id) => ui.page.locator('#' + id).inputValue();
      const checked = (id) => ui.page.locator('#' + id).isChecked();
      assert.equal(await value('number'), '0120-444-444');
      assert.equal(await value('hangupKey'), 'Ctrl+E');
      assert.equal(await value('intervalSec'), '2.5');
      assert.equal(await value('maxAttempts'), '30');
      assert.equal(await value('silenceDb'), '-45');
      assert.equal(await value('uriTemplate'), 'tel:{number}');
      assert.equal(await checked('typeNumber'), true);
      assert.equal(await checked('alertSound'), false);
      assert.equal(await checked('dUri'), true);
      assert.equal(await checked('dAuto'), false);
      assert.equal(await value('hangupMethod'), 'click', 'an empty hang-up method shows "click"');

      await ui.push('onConfig', settings({ dialMethod: '', number: '' }));
      assert.equal(await checked('dAuto'), true, 'an empty method is "auto"');
      assert.equal(await value('number'), '');
    });
  });

  test('a field being typed in keeps its text when onConfig arrives', async () => {
    await withPage({ config: settings({ number: '03-1111-2222', hangupKey: 'Esc' }) }, async (ui) => {
      await ui.page.locator('#number').fill('090-12');
      await ui.push('onConfig', settings({ number: '999', intervalSec: 4, hangupKey: 'Ctrl+E' }));
      assert.equal(await ui.page.inputValue('#number'), '090-12', 'the focused field is left alone');
      assert.equal(await ui.page.inputValue('#intervalSec'), '4', 'the other fields are updated');

      await ui.page.click('[data-tab=setup]');
      await ui.page.click('#dClick');
      await ui.page.locator('#hangupKey').fill('Alt+');
      await ui.push('onConfig', settings({ number: '999', dialMethod: 'click', hangupKey: 'Ctrl+E' }));
      assert.equal(await ui.page.inputValue('#hangupKey'), 'Alt+');
      assert.equal(await ui.page.inputValue('#number'), '999', 'no longer focused, so replaced');
    });
  });

  test('the window row and the point rows follow their text rules', async () => {
    const config = settings({
      dialMethod: 'click',
      windowTitle: '<b>連携</b>',
      numberPos: point({ set: true, x: 120, y: 340, winTitle: '', color: 0x00332211 }),
      callBtnPos: point({ useUia: true, uiaType: 'Button', uiaName: '', uiaId: 'CallButton', set: true, x: 5, y: 6 }),
      hangupPos: point({}),
    });
    await withPage({ config }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      assert.equal(await ui.text('#pWindow'), '「<b>連携</b>」 (PhoneExperienceHost.exe)');
      assert.equal(await ui.page.locator('#pWindow b').count(), 0, 'the title is not markup');
      assert.equal(await colourOf(ui, '#pWindow'), rgb.ok);

      assert.equal(await ui.text('#pNumber'), '座標（「?」内 120, 340）');
      const swatch = await ui.page.locator('#pNumber .swatch').evaluate((e) => getComputedStyle(e).backgroundColor);
      assert.equal(swatch, 'rgb(17, 34, 51)', 'the swatch reads red from the low byte');
      assert.equal(await colourOf(ui, '#pNumber'), rgb.ok);

      const call = (await ui.text('#pCall')).split('\n');
      assert.deepEqual(call, ['UI 要素: Button「CallButton」', '予備: 座標 5, 6'], 'the id stands in for an empty name');
      assert.equal(await ui.text('#pHangup'), '未記録');
      assert.notEqual(await colourOf(ui, '#pHangup'), rgb.ok);

      await ui.push('onConfig', settings({
        dialMethod: 'click', processName: '',
        callBtnPos: point({}),
        numberPos: point({ set: true, x: -4, y: 7, winTitle: 'スマートフォン連携', color: 0xff }),
        hangupPos: point({ useUia: true, uiaType: 'Button', uiaName: '通話終了', uiaId: 'EndCallButton' }),
      }));
      assert.equal(await ui.text('#pWindow'), '未設定');
      assert.equal(await colourOf(ui, '#pWindow'), rgb.sub);
      assert.equal(await ui.text('#pCall'), '未記録（Enter キーで発信）');
      assert.equal(await ui.text('#pNumber'), '座標（「スマートフォン連携」内 -4, 7）');
      assert.equal(await ui.page.locator('#pNumber .swatch').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(255, 0, 0)');
      assert.equal(await ui.text('#pHangup'), 'UI 要素: Button「通話終了」');
    });
  });

  test('the announcement table lists names as text and deletes by index', async () => {
    const config = settings({ fingerprints: [fingerprint('混雑', 150), fingerprint('<img src=x onerror=alert(1)>', 301)] });
    await withPage({ config }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      const rows = ui.page.locator('#fpTable tbody tr');
      assert.equal(await rows.count(), 2);
      assert.deepEqual(await rows.nth(0).locator('td').allInnerTexts(), ['混雑', '3.0 秒', '削除']);
      assert.deepEqual(await rows.nth(1).locator('td').allInnerTexts(), ['<img src=x onerror=alert(1)>', '6.0 秒', '削除']);
      assert.equal(await ui.page.locator('#fpTable img').count(), 0);

      // Deleting asks first, naming the announcement; cancelling, Escape and the default
      // focus keep it, and the focus returns to the row's button.
      const del = rows.nth(1).getByRole('button', { name: '「<img src=x onerror=alert(1)>」を削除' });
      for (const answer of ['cancel', 'escape', 'enter']) {
        await del.click();
        await ui.settle();
        assert.equal(await ui.visible('#ask'), true);
        assert.equal(await ui.text('#askText'), '「<img src=x onerror=alert(1)>」を削除しますか？');
        if (answer === 'cancel') await ui.page.click('#askNo');
        else await ui.page.keyboard.press(answer === 'escape' ? 'Escape' : 'Enter');
        await ui.settle();
        assert.equal(await ui.visible('#ask'), false, answer);
        assert.deepEqual(await ui.calls('goDeleteFingerprint'), [], answer);
        assert.equal(await del.evaluate((e) => e === document.activeElement), true, answer);
      }
      await del.click();
      await ui.page.click('#askYes');
      await ui.settle();
      assert.deepEqual(await ui.calls('goDeleteFingerprint'), [[1]]);
      assert.equal(await ui.text('#toast'), '削除しました');

      await ui.push('onConfig', settings({ fingerprints: null }));
      assert.deepEqual(await rows.allInnerTexts(), ['（未登録）']);
    });
  });

  test('tabs show one section at a time', async () => {
    await withPage({}, async (ui) => {
      const shown = () => ui.page.evaluate(() => [...document.querySelectorAll('main > section')].filter((s) => s.getClientRects().length > 0).map((s) => s.id));
      assert.deepEqual(await shown(), ['tab-main']);
      for (const tab of ['setup', 'audio', 'main']) {
        await ui.page.click(`[data-tab=${tab}]`);
        assert.deepEqual(await shown(), ['tab-' + tab]);
        assert.equal(await ui.page.locator('.tab[aria-selected=true]').getAttribute('data-tab'), tab);
      }
    });
  });
});

describe('autosave', () => {
  test('saves 350 ms after the last edit, with the other keys unchanged', async () => {
    const config = settings({
      number: '1', dialMethod: 'click',
      numberPos: point({ set: true, x: 1, y: 2, color: 3 }),
      fingerprints: [fingerprint('a', 10)],
    });
    await withPage({ config }, async (ui) => {
      await ui.page.locator('#number').press('End');
      await ui.page.locator('#number').pressSequentially('23');
      await ui.tick(300);
      await ui.page.locator('#number').press('4');
      await ui.tick(349);
      assert.equal((await ui.saves()).length, 0, 'each keystroke restarts the wait');
      await ui.tick(1);
      await ui.settle();
      const saves = await ui.saves();
      assert.equal(saves.length, 1);
      assert.deepEqual(saves[0], { ...config, number: '1234' });
    });
  });

  test('a cleared or unreadable number field keeps the stored value and says so', async () => {
    const config = settings({ intervalSec: 2, maxAttempts: 9, ringTimeoutSec: 30, silenceDb: -60, fpThreshold: 0.9 });
    await withPage({ config }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      for (const key of ['intervalSec', 'maxAttempts', 'ringTimeoutSec', 'silenceDb', 'fpThreshold']) {
        if (key === 'silenceDb') await ui.page.click('[data-tab=audio]');
        await ui.page.locator('#' + key).fill('');
        await ui.tick(350);
        await ui.settle();
        assert.equal((await ui.lastSave())[key], config[key], key);
        assert.equal(await ui.text('#' + key + 'Note'), '空欄は保存しません。' + config[key] + ' のままです', key);
      }
      await ui.page.locator('#fpThreshold').fill('0.9');
      await ui.page.locator('#voiceMinSec').focus();
      await ui.tick(350);
      await ui.settle();
      assert.equal(await ui.text('#fpThresholdNote'), '', 'the note goes once the value is stored as typed');
    });
  });

  test('a value out of range shows the stored one with its range', async () => {
    const storedAs = { fpThreshold: 0.5, silenceDb: -20 };
    await withPage({ config: settings({ fpThreshold: 0.8, silenceDb: -50 }), storedAs }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      await ui.page.locator('#fpThreshold').fill('0');
      await ui.page.locator('#silenceDb').fill('0');
      await ui.page.locator('#voiceMinSec').focus();
      await ui.tick(350);
      await ui.settle();
      const sent = await ui.lastSave();
      assert.equal(sent.fpThreshold, 0);
      assert.equal(sent.silenceDb, 0);
      assert.equal(await ui.page.inputValue('#fpThreshold'), '0.5');
      assert.equal(await ui.page.inputValue('#silenceDb'), '-20');
      assert.equal(await ui.text('#fpThresholdNote'), '範囲（0.5〜0.98）に合わせて 0.5 にしました');
      assert.equal(await ui.text('#silenceDbNote'), '範囲（-80〜-20）に合わせて -20 にしました');
    });
  });

  test('a fraction typed as the attempt limit is sent as a whole number', async () => {
    await withPage({}, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      await ui.page.locator('#maxAttempts').fill('2.7');
      await ui.page.locator('#noProgressTimeout').fill('7.5');
      await ui.tick(350);
      const saved = await ui.lastSave();
      assert.equal(saved.maxAttempts, 2);
      assert.equal(saved.noProgressTimeout, 7.5);
    });
  });

  test('check boxes, method buttons and the selector save', async () => {
    await withPage({ config: settings({ dialMethod: 'click' }) }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      const cases = [
        [() => ui.page.click('#alertSound'), { alertSound: false }],
        [() => ui.page.click('#repeatAlert'), { repeatAlert: true }],
        [() => ui.page.selectOption('#hangupMethod', 'both'), { hangupMethod: 'both' }],
        [() => ui.page.click('#dUri'), { dialMethod: 'uri' }],
        [() => ui.page.click('#typeNumber'), { typeNumber: true }],
        [() => ui.page.click('#dAuto'), { dialMethod: 'auto' }],
      ];
      for (const [act, expected] of cases) {
        const before = (await ui.saves()).length;
        await act();
        await ui.tick(350);
        const saves = await ui.saves();
        assert.equal(saves.length, before + 1, JSON.stringify(expected));
        assert.deepEqual({ ...saves.at(-1), ...expected }, saves.at(-1));
      }
    });
  });

  test('the two name fields and the picker filter never save', async () => {
    const uiaList = { ok: true, windows: ['スマートフォン連携'], items: [] };
    await withPage({ config: settings({ dialMethod: 'click' }), uiaList }, async (ui) => {
      await ui.page.locator('#lastName').fill('混雑アナウンス');
      await ui.page.click('[data-tab=audio]');
      await ui.page.locator('#liveName').fill('話中案内');
      await ui.page.click('[data-tab=setup]');
      await ui.page.click('[data-pick=call]');
      await ui.page.locator('#pkFilter').fill('Call');
      await ui.page.click('#pkClose');
      await ui.tick(2000);
      assert.equal((await ui.saves()).length, 0);

      await ui.page.click('#restoreCursor');
      await ui.tick(350);
      assert.equal((await ui.saves()).length, 1, 'other edits on the same page do save');
    });
  });

  test('a save says so quietly, and a field shows what was stored once the user leaves it', async () => {
    await withPage({ config: settings({ intervalSec: 2 }), storedAs: { intervalSec: 0.3 } }, async (ui) => {
      const note = () => ui.page.locator('#savedNote').evaluate((e) => [e.textContent, getComputedStyle(e).opacity]);
      assert.deepEqual(await note(), ['', '0']);
      await ui.page.click('[data-tab=setup]');
      await ui.page.locator('#intervalSec').fill('0.1');
      await ui.tick(350);
      await ui.settle();
      assert.equal((await ui.lastSave()).intervalSec, 0.1);
      assert.deepEqual(await note(), ['保存しました', '1']);
      assert.equal(await ui.page.inputValue('#intervalSec'), '0.1', 'not while the user is typing');
      await ui.page.locator('#maxAttempts').focus();
      await ui.tick(350);
      await ui.settle();
      assert.equal(await ui.page.inputValue('#intervalSec'), '0.3');
      await ui.tick(2000);
      assert.equal((await note())[1], '0');
    });
  });

  test('leaving a field before its save shows the stored value after the save', async () => {
    await withPage({ config: settings({ intervalSec: 2 }), storedAs: { intervalSec: 0.3 } }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      await ui.page.locator('#intervalSec').fill('0.1');
      await ui.page.locator('#maxAttempts').focus();
      assert.equal(await ui.page.inputValue('#intervalSec'), '0.1', 'the edit is not undone before it is saved');
      await ui.tick(350);
      await ui.settle();
      assert.equal(await ui.page.inputValue('#intervalSec'), '0.3');
    });
  });

  test('a failed save shows its reason and the next edit tries again', async () => {
    await withPage({ results: { goSaveSettings: { error: 'ファイルに書き込めません' } } }, async (ui) => {
      await ui.page.locator('#number').fill('0312');
      await ui.tick(350);
      await ui.settle();
      assert.equal(await ui.text('#toast'), '保存失敗: ファイルに書き込めません');
      assert.equal(await ui.page.inputValue('#number'), '0312');
      assert.equal(await ui.text('#savedNote'), '', 'nothing was saved');
      await ui.script('goSaveSettings', null);
      await ui.page.locator('#number').fill('03123');
      await ui.tick(350);
      assert.equal((await ui.lastSave()).number, '03123');
    });
  });
});

describe('the rule set', () => {
  const choices = (ui) => ui.page.locator('#detectRules option').evaluateAll((options) => options.map((o) => [o.value, o.textContent]));

  test('the control shows the stored rule set and offers both by name', async () => {
    await withPage({ config: settings({ detectRules: 1 }) }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      const control = ui.page.getByLabel('判定方式');
      assert.equal(await control.isVisible(), true);
      assert.equal(await control.inputValue(), '1');
      assert.deepEqual(await choices(ui), [['2', '標準（推奨）'], ['1', '従来（1.2 の判定）']]);

      await ui.push('onConfig', settings({ detectRules: 2 }));
      assert.equal(await control.inputValue(), '2');
      await ui.push('onConfig', settings({ detectRules: 1 }));
      await ui.push('onConfig', settings({ detectRules: 7 }));
      assert.equal(await control.inputValue(), '2', 'the program judges an unknown value by the standard rules');
    });
  });

  test('a choice is saved as an integer with the other keys unchanged', async () => {
    const config = settings({ number: '0312', tonalRatio: 0.6, longToneRedial: false });
    await withPage({ config }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      for (const [choice, saved] of [['1', 1], ['2', 2]]) {
        await ui.page.selectOption('#detectRules', choice);
        await ui.tick(350);
        assert.deepEqual(await ui.lastSave(), { ...config, detectRules: saved });
      }
      assert.equal((await ui.saves()).length, 2);
    });
  });
});

describe('the dial method', () => {
  test('"auto" hides the manual cards and still saves their values', async () => {
    const config = settings({
      dialMethod: 'click', hangupMethod: 'key', hangupKey: 'Esc', typeNumber: true,
      uriTemplate: 'tel:+81{number}', restoreCursor: false,
    });
    await withPage({ config }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      const columns = () => ui.page.locator('#setupGrid').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
      const opacity = () => ui.page.locator('.autoOnly').first().evaluate((e) => getComputedStyle(e).opacity);
      const manualShown = () => ui.page.locator('.manualOnly').evaluateAll((els) => els.map((e) => e.getClientRects().length > 0));

      assert.deepEqual(await manualShown(), [true, true, true, true]);
      assert.equal(await ui.visible('#setupLeft'), true);
      assert.equal(await columns(), 2);
      assert.equal(await opacity(), '0.45');
      assert.equal(await ui.page.locator('#plCheck').isEnabled(), true, 'dimmed rows stay usable');

      await ui.page.click('#dAuto');
      assert.deepEqual(await manualShown(), [false, false, false, false]);
      assert.equal(await ui.visible('#setupLeft'), false);
      assert.equal(await columns(), 1);
      assert.equal(await opacity(), '1');
      assert.equal(await ui.visible('#intervalSec'), true);

      await ui.tick(350);
      assert.deepEqual(await ui.lastSave(), { ...config, dialMethod: 'auto' });

      await ui.page.click('#dClick');
      assert.deepEqual(await manualShown(), [true, true, true, true]);
      await ui.push('onConfig', settings({ dialMethod: 'auto' }));
      assert.deepEqual(await manualShown(), [false, false, false, false], 'onConfig applies the rule too');
    });
  });

  test('the setup cards count from ① in every mode', async () => {
    await withPage({ config: settings({ dialMethod: 'auto' }) }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      const numbers = () => ui.page.locator('#tab-setup h2').evaluateAll((hs) =>
        hs.filter((h) => h.getClientRects().length > 0).map((h) => h.textContent.trim()));
      assert.deepEqual(await numbers(), ['操作方式', '① タイミング', '② テスト']);
      await ui.page.click('#dUri');
      assert.deepEqual(await numbers(), ['操作方式', '① スマートフォン連携ウィンドウ', '② 番号入力・発信（記録方式）',
        '③ 切断方法', '④ タイミング', '⑤ テスト']);
      await ui.page.click('#dAuto');
      assert.deepEqual(await numbers(), ['操作方式', '① タイミング', '② テスト']);
    });
  });

  test('clearing the hang-up record asks first and names what comes back', async () => {
    await withPage({ config: settings({ dialMethod: 'click' }) }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      const clear = ui.page.locator('[data-clr=hangup]');
      assert.equal(await clear.innerText(), '切断ボタンの記録を消去');
      await clear.click();
      await ui.settle();
      assert.equal(await ui.text('#askText'),
        '切断ボタンの記録を消去して、スマートフォン連携の「通話終了」ボタン（既定）に戻しますか？');
      await ui.page.click('#askNo');
      await ui.settle();
      assert.deepEqual(await ui.calls('goClearPoint'), [], 'cancelled: nothing erased');
      await clear.click();
      await ui.page.click('#askYes');
      await ui.settle();
      assert.deepEqual(await ui.calls('goClearPoint'), [['hangup']]);

      // The other two rows erase at once, as before: each has its own 記録 beside it.
      await ui.page.click('[data-clr=call]');
      await ui.settle();
      assert.equal(await ui.visible('#ask'), false);
      assert.deepEqual(await ui.calls('goClearPoint'), [['hangup'], ['call']]);
    });
  });
});

describe('the device list', () => {
  const devices = [
    { id: '{0.0.0.00000000}.{aaa}', name: 'スピーカー (Realtek)' },
    { id: '{0.0.0.00000000}.{bbb}', name: 'ヘッドセット <USB>' },
  ];

  test('audioDeviceId is sent unchanged until the list has been loaded', async () => {
    await withPage({ config: settings({ audioDeviceId: devices[1].id }), devices }, async (ui) => {
      await ui.page.locator('#number').fill('1');
      await ui.tick(350);
      assert.equal((await ui.lastSave()).audioDeviceId, devices[1].id);
      assert.equal((await ui.calls('goListDevices')).length, 0);

      await ui.page.click('[data-tab=audio]');
      await ui.settle();
      assert.deepEqual(await ui.page.locator('#audioDevice option').allInnerTexts(),
        ['既定の通信デバイス（推奨）', 'スピーカー (Realtek)', 'ヘッドセット <USB>']);
      assert.equal(await ui.page.inputValue('#audioDevice'), devices[1].id);

      await ui.page.selectOption('#audioDevice', devices[0].id);
      await ui.tick(350);
      assert.equal((await ui.lastSave()).audioDeviceId, devices[0].id);

      await ui.page.click('[data-tab=main]');
      await ui.page.click('[data-tab=audio]');
      assert.equal((await ui.calls('goListDevices')).length, 1, 'loaded once by the tab');
      await ui.page.click('#reloadDev');
      assert.equal((await ui.calls('goListDevices')).length, 2, 'and again on "再読込"');
    });
  });

  test('a device that is gone stays chosen, named as missing, and a save keeps it', async () => {
    await withPage({ config: settings({ audioDeviceId: devices[1].id }), devices }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      await ui.settle();
      assert.equal(await ui.visible('#deviceMissing'), false);

      // Unplugged while the program runs: the list no longer holds it, but its name is known.
      await ui.script('goListDevices', { value: devices.slice(0, 1) });
      await ui.page.click('#reloadDev');
      await ui.settle();
      assert.deepEqual(await ui.page.locator('#audioDevice option').allInnerTexts(),
        ['既定の通信デバイス（推奨）', 'スピーカー (Realtek)', '（見つかりません: ヘッドセット <USB>）']);
      assert.equal(await ui.page.inputValue('#audioDevice'), devices[1].id);
      assert.equal(await ui.visible('#deviceMissing'), true);
      assert.equal(await ui.text('#deviceMissing'),
        '選んだ出力デバイスが見つかりません。見つかるまで通話の音は判定できません。接続を確かめるか、ほかのデバイスを選び直してください。');

      await ui.page.locator('#silenceDb').fill('-40');
      await ui.tick(350);
      await ui.settle();
      const saved = await ui.lastSave();
      assert.equal(saved.audioDeviceId, devices[1].id, 'not quietly switched to the default');
      assert.equal(saved.silenceDb, -40);
      assert.equal(await ui.page.inputValue('#audioDevice'), devices[1].id, 'still shown after the save');

      await ui.page.selectOption('#audioDevice', '');
      await ui.tick(350);
      await ui.settle();
      assert.equal((await ui.lastSave()).audioDeviceId, '');
      assert.equal(await ui.visible('#deviceMissing'), false);
    });
  });

  test('a stored device never listed in this session is named by its id', async () => {
    await withPage({ config: settings({ audioDeviceId: '{gone}' }), devices }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      await ui.settle();
      assert.equal(await ui.page.locator('#audioDevice option').last().innerText(), '（見つかりません: {gone}）');
      assert.equal(await ui.page.inputValue('#audioDevice'), '{gone}');
    });
  });

  test('a failed listing is reported and tried again at the next opening', async () => {
    const results = { goListDevices: { error: 'デバイスを列挙できません' } };
    await withPage({ config: settings({ audioDeviceId: 'x' }), devices, results }, async (ui) => {
      await ui.page.click('[data-tab=audio]');
      await ui.settle();
      assert.equal(await ui.text('#toast'), 'デバイス一覧の取得に失敗: デバイスを列挙できません');
      await ui.page.locator('#voiceMinSec').fill('1.5');
      await ui.tick(350);
      assert.equal((await ui.lastSave()).audioDeviceId, 'x', 'still not loaded');

      await ui.script('goListDevices', null);
      await ui.page.click('[data-tab=main]');
      await ui.page.click('[data-tab=audio]');
      await ui.settle();
      assert.equal((await ui.calls('goListDevices')).length, 2);
      assert.deepEqual(await ui.page.locator('#audioDevice option').allInnerTexts(),
        ['既定の通信デバイス（推奨）', 'スピーカー (Realtek)', 'ヘッドセット <USB>', '（見つかりません: x）']);
    });
  });
});
