// The "履歴" tab: a day's attempts from goHistory as a summary, a stacked chart per 5 minutes,
// the series and the table; another day from the list.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { status } from './fixtures.mjs';

const withPage = useBrowser();

const record = (time, attempt, outcome, extra = {}) => ({
  time: '2026-12-16T' + time, number: '0312345678', attempt, outcome, reason: '理由 ' + attempt,
  durationSec: 3.25, rings: 0, voiceSec: 0, fpScore: 0, series: '2026-12-16T09:59:58', ...extra,
});

const today = {
  day: '2026-12-16',
  days: ['2026-12-16', '2026-12-15'],
  records: [
    record('10:00:03', 1, 'busy'),
    record('10:00:09', 2, 'busy'),
    record('10:04:59', 3, 'announcement'),
    record('10:05:10', 4, 'busy', { number: '0612345678' }),
    record('11:20:00', 5, 'answered', { rings: 2, voiceSec: 1.5 }),
  ],
};

const openTab = (ui) => ui.page.click('#tabBtn-history');

describe('history tab', () => {
  test('today: summary, table rows and the series that connected', async () => {
    await withPage({ results: { goHistory: { value: today } } }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      assert.deepEqual(await ui.calls('goHistory'), [['']], 'today is asked for without a date');
      assert.equal(await ui.text('#histSummary'), '発信 5 回　応答 1・話中 3・アナウンス 1');
      const rows = ui.page.locator('#histTable tbody tr');
      assert.equal(await rows.count(), 5);
      assert.deepEqual(await rows.nth(4).locator('td').allInnerTexts(),
        ['11:20:00', '0312345678', '5', '応答', '理由 5', '3.3 秒', '2', '1.5 秒']);
      assert.deepEqual(await ui.page.locator('#histSeries tbody tr td').allInnerTexts(),
        ['09:59', '0312345678、0612345678', '5', '第 5 回で応答']);
      assert.deepEqual(await ui.page.locator('#histDay option').allInnerTexts(), ['2026-12-16', '2026-12-15']);
      assert.equal(await ui.visible('#histEmpty'), false);
    });
  });

  test('the chart stacks each 5 minutes by outcome over whole hours', async () => {
    await withPage({ results: { goHistory: { value: today } } }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      const bars = await ui.page.locator('#histChart rect').evaluateAll((rs) => rs.map((r) => ({
        outcome: r.dataset.outcome, title: r.querySelector('title').textContent,
        height: Number(r.getAttribute('height')), x: Number(r.getAttribute('x')),
      })));
      // 10:00–10:05 holds two busy and one announcement (10:04:59); 10:05 one busy; 11:20 the answer.
      assert.deepEqual(bars.map((b) => b.title), ['10:00 話中 2', '10:00 アナウンス 1', '10:05 話中 1', '11:20 応答 1']);
      assert.equal(bars[0].x, bars[1].x, 'one slot, one stack');
      assert.ok(Math.abs(bars[0].height - 2 * bars[2].height) < 0.01, 'heights follow the counts');
      const axis = await ui.page.locator('#histChart text.axis').evaluateAll((ts) => ts.map((t) => t.textContent));
      assert.deepEqual(axis.filter((t) => t.includes(':')), ['10:00', '11:00', '12:00']);
      // Every label is drawn whole inside the chart, also the hour at its right edge.
      const outside = await ui.page.locator('#histChart svg').evaluate((svg) => {
        const width = svg.viewBox.baseVal.width;
        return [...svg.querySelectorAll('text.axis')].map((t) => ({ label: t.textContent, box: t.getBBox() }))
          .filter(({ box }) => box.x < 0 || box.x + box.width > width).map(({ label }) => label);
      });
      assert.deepEqual(outside, []);
      assert.deepEqual(await ui.page.locator('#histLegend span').allInnerTexts(), ['応答', '話中', 'アナウンス']);
    });
  });

  test('another day from the list; an empty day says so', async () => {
    const empty = { day: '2026-12-15', days: ['2026-12-16', '2026-12-15'], records: [] };
    await withPage({ results: { goHistory: { value: today } } }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      await ui.page.evaluate((v) => { window.__bridge.results.goHistory = { value: v }; }, empty);
      await ui.page.selectOption('#histDay', '2026-12-15');
      await ui.settle();
      assert.deepEqual((await ui.calls('goHistory')).at(-1), ['2026-12-15']);
      assert.equal(await ui.visible('#histEmpty'), true);
      assert.equal(await ui.page.locator('#histTable tbody tr').count(), 0);
      assert.equal(await ui.page.locator('#histChart rect').count(), 0);
      assert.equal(await ui.text('#histSummary'), '');
      // The day shown is a view, not a setting.
      await ui.tick(2000);
      assert.deepEqual(await ui.saves(), []);
      assert.equal(await ui.page.locator('#savedNote').textContent(), '');
    });
  });

  test('a finished attempt refreshes today while the tab is shown', async () => {
    await withPage({ results: { goHistory: { value: today } } }, async (ui) => {
      await ui.push('onStatus', status({ engine: { running: true, counts: { 話中: 1 } } }));
      await ui.settle();
      assert.equal((await ui.calls('goHistory')).length, 0, 'not while the tab is hidden');
      await openTab(ui);
      await ui.settle();
      await ui.push('onStatus', status({ engine: { running: true, counts: { 話中: 2 } } }));
      await ui.settle();
      assert.equal((await ui.calls('goHistory')).length, 2);
      await ui.push('onStatus', status({ engine: { running: true, counts: { 話中: 2 } } }));
      await ui.settle();
      assert.equal((await ui.calls('goHistory')).length, 2, 'nothing new, no call');
    });
  });

  test('"CSV に書き出す" exports the day shown and says where', async () => {
    const results = { goHistory: { value: today }, goExportHistory: { value: { saved: 'C:\\Users\\me\\発信履歴_20261216.csv' } } };
    await withPage({ results }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      await ui.page.click('#histCsv');
      await ui.settle();
      assert.deepEqual(await ui.calls('goExportHistory'), [['2026-12-16']]);
      assert.equal(await ui.text('#toast'), '書き出しました: C:\\Users\\me\\発信履歴_20261216.csv');
    });
    const empty = { day: '2026-12-15', days: ['2026-12-15'], records: [] };
    await withPage({ results: { goHistory: { value: empty } } }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      assert.equal(await ui.page.locator('#histCsv').isDisabled(), true, 'nothing to export');
    });
  });

  test('a reason is text, never markup', async () => {
    const marked = { ...today, records: [record('10:00:03', 1, 'busy', { reason: '<b>x</b>' })] };
    await withPage({ results: { goHistory: { value: marked } } }, async (ui) => {
      await openTab(ui);
      await ui.settle();
      assert.equal(await ui.text('#histTable tbody td:nth-child(5)'), '<b>x</b>');
      assert.equal(await ui.page.locator('#histTable tbody b').count(), 0);
    });
  });
});
