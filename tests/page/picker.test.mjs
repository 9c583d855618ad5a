// The UI-element picker.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { settings } from './fixtures.mjs';

const withPage = useBrowser();

const items = [
  { name: '通話', aid: 'CallButton', type: 'Button', cls: '', pid: 10, x: 5, y: 6, offscreen: false, enabled: true },
  { name: '', aid: 'EndCallButton', type: 'Button', cls: '', pid: 10, x: 7, y: 8, offscreen: false, enabled: true },
  { name: 'Keypad <input>', aid: '', type: 'Edit', cls: '', pid: 10, x: 1, y: 2, offscreen: false, enabled: true },
  { name: '', aid: '', type: 'Button', cls: '', pid: 10, x: 3, y: 4, offscreen: false, enabled: true },
];
const uiaList = { ok: true, error: '', windows: ['スマートフォン連携'], items };
const clickMode = settings({ dialMethod: 'click' });

async function openFor(ui, kind) {
  await ui.page.click('[data-tab=setup]');
  await ui.page.click(`[data-pick=${kind}]`);
  await ui.settle();
}

const listed = (ui) => ui.page.locator('#pkList tr').evaluateAll((rows) => rows.map((r) => r.querySelector('.aid').textContent || r.querySelector('b').textContent));

describe('element picker', () => {
  test('lists the elements and filters by name and id without asking again', async () => {
    await withPage({ config: clickMode, uiaList }, async (ui) => {
      await openFor(ui, 'hangup');
      assert.equal(await ui.visible('#picker'), true);
      assert.equal(await ui.text('#pkHead'), 'UI 要素を一覧から選ぶ　切断ボタン');
      assert.deepEqual(await listed(ui), ['CallButton', 'EndCallButton', 'Keypad <input>', '(名前なし)']);
      const second = await ui.page.locator('#pkList tr').nth(1).locator('td').allInnerTexts();
      assert.deepEqual(second.map((t) => t.trim()), ['Button', '(名前なし)\nEndCallButton', '選択']);
      assert.equal(await ui.page.locator('#pkList input').count(), 0, 'names are text, not markup');
      const enabled = await ui.page.locator('#pkList button').evaluateAll((bs) => bs.map((b) => !b.disabled));
      assert.deepEqual(enabled, [true, true, true, false], 'an element with neither name nor id cannot be chosen');

      const cases = [
        ['call', ['CallButton', 'EndCallButton']],
        ['  KEYPAD ', ['Keypad <input>']],
        ['通話', ['CallButton']],
        ['endcall', ['EndCallButton']],
        ['', ['CallButton', 'EndCallButton', 'Keypad <input>', '(名前なし)']],
      ];
      for (const [filter, expected] of cases) {
        await ui.page.locator('#pkFilter').fill(filter);
        assert.deepEqual(await listed(ui), expected, JSON.stringify(filter));
      }
      await ui.page.locator('#pkFilter').fill('zzz');
      assert.equal(await ui.text('#pkList'), '該当する要素がありません。');
      assert.equal((await ui.calls('goUIAList')).length, 1);
    });
  });

  test('choosing an element binds it to the kind, closes the picker and says so', async () => {
    await withPage({ config: clickMode, uiaList }, async (ui) => {
      await openFor(ui, 'hangup');
      await ui.page.locator('#pkList tr').nth(1).getByRole('button', { name: '選択' }).click();
      await ui.settle();
      assert.deepEqual(await ui.calls('goUseUIA'), [['hangup', items[1]]]);
      assert.equal(await ui.visible('#picker'), false);
      assert.equal(await ui.text('#toast'), '切断ボタン を設定しました');
    });
  });

  test('the filter stays across closing; "再取得" asks again; Escape closes', async () => {
    await withPage({ config: clickMode, uiaList }, async (ui) => {
      await openFor(ui, 'number');
      await ui.page.keyboard.type('call');
      assert.equal(await ui.page.inputValue('#pkFilter'), 'call', 'the filter has the focus');
      await ui.page.click('#pkClose');
      assert.equal(await ui.visible('#picker'), false);
      await ui.page.click('[data-pick=call]');
      await ui.settle();
      assert.equal(await ui.text('#pkHead'), 'UI 要素を一覧から選ぶ　発信ボタン');
      assert.equal(await ui.page.inputValue('#pkFilter'), 'call');
      assert.deepEqual(await listed(ui), ['CallButton', 'EndCallButton']);
      await ui.page.click('#pkReload');
      await ui.settle();
      assert.equal((await ui.calls('goUIAList')).length, 3);
      await ui.page.keyboard.press('Escape');
      assert.equal(await ui.visible('#picker'), false, 'Escape closes it');
    });
  });

  test('loading, no Phone Link window and a failure each show their text', async () => {
    const results = { goUIAList: { hold: true } };
    await withPage({ config: clickMode, uiaList: { ok: true, windows: [], items }, results }, async (ui) => {
      await openFor(ui, 'call');
      assert.equal(await ui.text('#pkList'), '取得中…（数秒かかることがあります）');
      await ui.page.locator('#pkFilter').fill('c');
      assert.equal(await ui.text('#pkList'), '取得中…（数秒かかることがあります）', 'typing does not replace the wait');
      await ui.release('goUIAList');
      await ui.settle();
      assert.equal(await ui.text('#pkList'), 'スマートフォン連携のウィンドウが見つかりません。起動して表示してください。');

      await ui.script('goUIAList', { error: 'タイムアウト <20 秒>' });
      await ui.page.click('#pkReload');
      await ui.settle();
      assert.equal(await ui.text('#pkList'), '取得できませんでした: タイムアウト <20 秒>');
      assert.equal(await ui.page.locator('#pkList .warnbox').count(), 1);
    });
  });
});
