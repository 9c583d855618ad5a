// The "動作チェック" card: the page reports itself once loaded, the checklist fills line by line
// as the program pushes each check, and the result is copied as the program's plain text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';

const withPage = useBrowser();

const item = (id, title, ok, advice, details = {}) => ({ id, title, ok, advice, details });
const checks = [
  item('browser', '画面部品（WebView2）', true, '画面とプログラムの間のやり取りは正常です', { version: 'Edg/120.0.2210.91' }),
  item('helper', 'UI 自動操作の補助（PowerShell）', true, 'UI 自動操作の補助は正常に動作しています', { powerShell: '5.1', readySec: 2.3 }),
  item('audio', '通話音声の取り込み', false, 'テスト音が取り込めませんでした。通話の音が出るデバイスを音声判定タブで選んでください',
    { device: 'スピーカー', toneHz: 1000, measuredHz: 0 }),
  item('phonelink', 'スマートフォン連携', true, 'スマートフォン連携の通話画面を操作できます'),
  item('data', 'データフォルダー', true, '設定と履歴を保存できます'),
];
const rows = (ui) => ui.page.locator('#selfCheckList li').evaluateAll((lis) => lis.map((li) => [
  li.dataset.check, li.querySelector('.mark').textContent, li.querySelector('b').textContent,
  li.querySelector('.advice')?.textContent ?? '',
]));

describe('self-check card', () => {
  test('the page tells the program its browser and the time of a round trip once loaded', async () => {
    await withPage({}, async (ui) => {
      await ui.waitFor(() => window.__bridge.events.some((e) => e.type === 'call' && e.name === 'goPageReady'));
      const [[facts]] = await ui.calls('goPageReady');
      assert.match(facts.userAgent, /Chrome\//);
      assert.equal(typeof facts.roundTripMs, 'number');
      assert.ok(facts.roundTripMs >= 0);
      const order = (await ui.events()).filter((e) => e.type === 'call').map((e) => e.name);
      assert.ok(order.indexOf('goPageReady') > order.indexOf('goVersion'), 'only after the version came back');
    });
  });

  test("a check shows every line pending, then ticks each off, and copies the program's text", async () => {
    await withPage({}, async (ui) => {
      await ui.page.click('#tabBtn-audio');
      assert.equal(await ui.page.isDisabled('#selfCheckCopy'), true);
      await ui.page.click('#selfCheckStart');
      await ui.settle();
      assert.deepEqual(await ui.calls('goSelfCheck'), [[]]);
      assert.equal(await ui.page.isDisabled('#selfCheckStart'), true, 'one check at a time');
      assert.deepEqual((await rows(ui)).map((r) => r[1]), ['…', '…', '…', '…', '…']);

      await ui.push('onSelfCheckItem', checks[0]);
      await ui.push('onSelfCheckItem', checks[1]);
      await ui.push('onSelfCheckItem', checks[2]);
      assert.deepEqual((await rows(ui)).slice(0, 4), [
        ['browser', '✓', '画面部品（WebView2）', '画面とプログラムの間のやり取りは正常です'],
        ['helper', '✓', 'UI 自動操作の補助（PowerShell）', 'UI 自動操作の補助は正常に動作しています'],
        ['audio', '✗', '通話音声の取り込み', checks[2].advice],
        ['phonelink', '…', 'スマートフォン連携', ''],
      ]);
      await ui.page.locator('#selfCheckList li[data-check=audio] summary').click();
      assert.deepEqual(await ui.page.locator('#selfCheckList li[data-check=audio] dd').allInnerTexts(), ['スピーカー', '1000', '0']);

      await ui.push('onSelfCheckItem', checks[3]);
      await ui.push('onSelfCheckItem', checks[4]);
      const text = 'クオルヴェイン v1.3.0 動作チェック 2026-12-16T10:00:00\n✗ 通話音声の取り込み: …\n';
      await ui.push('onSelfCheckDone', { report: { ok: false, checks }, text });
      assert.equal(await ui.text('#toast'), '動作チェック: 1 件の項目を確認してください');
      assert.equal(await ui.page.isDisabled('#selfCheckStart'), false);

      // The page's origin may have no clipboard object at all; this one records what is written.
      await ui.page.evaluate(() => {
        window.__copied = [];
        Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => { window.__copied.push(t); } } });
      });
      await ui.page.click('#selfCheckCopy');
      await ui.settle();
      assert.deepEqual(await ui.page.evaluate(() => window.__copied), [text]);
      await ui.screenshot('self-check.png');
    });
  });

  test('without a clipboard object the text is still copied, the old way', async () => {
    await withPage({}, async (ui) => {
      await ui.page.click('#tabBtn-audio');
      await ui.page.click('#selfCheckStart');
      await ui.push('onSelfCheckDone', { report: { ok: true, checks }, text: 'レポート本文' });
      await ui.page.evaluate(() => {
        Object.defineProperty(navigator, 'clipboard', { value: undefined });
        window.__copied = [];
        document.execCommand = (command) => {
          window.__copied.push([command, document.activeElement.value]);
          return true;
        };
      });
      await ui.page.click('#selfCheckCopy');
      await ui.settle();
      assert.deepEqual(await ui.page.evaluate(() => window.__copied), [['copy', 'レポート本文']]);
      assert.equal(await ui.text('#toast'), '動作チェックの結果をコピーしました（電話番号は含みません）');
    });
  });

  test('a refused start gives the button back and says why', async () => {
    await withPage({ results: { goSelfCheck: { error: '動作チェックを実行しています' } } }, async (ui) => {
      await ui.page.click('#tabBtn-audio');
      await ui.page.click('#selfCheckStart');
      await ui.settle();
      assert.equal(await ui.text('#toast'), '動作チェックを実行しています');
      assert.equal(await ui.page.isDisabled('#selfCheckStart'), false);
    });
  });
});
