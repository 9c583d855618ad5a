// The scheduled start on the "発信" tab: the time field and its button, the countdown line that
// onStatus keeps up to date from engineState.scheduledAt, and the cancel button.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { status } from './fixtures.mjs';

const withPage = useBrowser();

// The page's clock stands at 2025-03-03 09:00:01 in Japan (the harness's start plus a second).
const pageNow = new Date('2025-03-03T09:00:01+09:00').getTime();

// `seconds` after the page's now, as the program writes it: local time with the zone's offset.
function momentAfter(seconds, offsetMinutes = 9 * 60) {
  const local = new Date(pageNow + seconds * 1000 + offsetMinutes * 60000).toISOString().slice(0, 19);
  const size = Math.abs(offsetMinutes);
  const two = (n) => String(n).padStart(2, '0');
  return local + (offsetMinutes < 0 ? '-' : '+') + two(Math.floor(size / 60)) + ':' + two(size % 60);
}

describe('scheduled start', () => {
  test('the countdown line: clock time, time left and the day', async () => {
    const cases = [
      [momentAfter(723), '今日', '09:12:04 に開始 — あと 12 分 03 秒'],
      [momentAfter(185), '今日', '09:03:06 に開始 — あと 3 分 05 秒'],
      [momentAfter(3723), '今日', '10:02:04 に開始 — あと 1 時間 02 分 03 秒'],
      [momentAfter(1), '今日', '09:00:02 に開始 — あと 0 分 01 秒'],
      [momentAfter(-3), '今日', '08:59:58 に開始 — あと 0 分 00 秒'],
      // Tomorrow by the program's zone, whatever zone the browser is in.
      [momentAfter(15 * 3600), '明日', '00:00:01 に開始 — あと 15 時間 00 分 00 秒'],
      [momentAfter(15 * 3600 - 2), '今日', '23:59:59 に開始 — あと 14 時間 59 分 58 秒'],
      [momentAfter(600, -5 * 60), '今日', '19:10:01 に開始 — あと 10 分 00 秒'],
      [momentAfter(5 * 3600, -5 * 60), '明日', '00:00:01 に開始 — あと 5 時間 00 分 00 秒'],
    ];
    await withPage({}, async (ui) => {
      assert.equal(await ui.visible('#schedLine'), false, 'hidden at load');
      for (const [scheduledAt, day, text] of cases) {
        await ui.push('onStatus', status({ engine: { scheduledAt } }));
        assert.equal(await ui.visible('#schedLine'), true, scheduledAt);
        assert.equal(await ui.text('#schedDay'), day, scheduledAt);
        assert.equal(await ui.text('#schedCountdown'), text, scheduledAt);
      }
      await ui.push('onStatus', status({ engine: { scheduledAt: '' } }));
      assert.equal(await ui.visible('#schedLine'), false, 'hidden again when none is pending');
      await ui.push('onStatus', status({ engine: { scheduledAt: momentAfter(723) } }));
      await ui.screenshot('schedule-countdown.png');
      // A fraction of a second left counts as a whole one, so that 0 comes with the moment.
      await ui.tick(400);
      await ui.push('onStatus', status({ engine: { scheduledAt: momentAfter(723) } }));
      assert.equal(await ui.text('#schedCountdown'), '09:12:04 に開始 — あと 12 分 03 秒');
      await ui.tick(2600);
      await ui.push('onStatus', status({ engine: { scheduledAt: momentAfter(723) } }));
      assert.equal(await ui.text('#schedCountdown'), '09:12:04 に開始 — あと 12 分 00 秒');
    });
  });

  test('"予約する" sends the typed time without saving settings; a refusal is a toast', async () => {
    const results = { goSchedule: { error: '予約する時刻を「10:00」または「10:00:30」の形で入力してください' } };
    await withPage({ results }, async (ui) => {
      await ui.page.locator('#schedTime').fill('9:30');
      await ui.page.click('#schedBtn');
      await ui.settle();
      assert.equal(await ui.text('#toast'), '予約する時刻を「10:00」または「10:00:30」の形で入力してください');
      await ui.script('goSchedule', { value: null });
      await ui.page.locator('#schedTime').fill('09:30:15');
      await ui.page.locator('#schedTime').press('Enter');
      await ui.settle();
      await ui.tick(1000);  // past the autosave's delay
      assert.deepEqual(await ui.calls('goSchedule'), [['9:30'], ['09:30:15']]);
      assert.deepEqual(await ui.saves(), [], 'the time is not a setting');
    });
  });

  test('"予約を取り消す" cancels; no new schedule while a series runs', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onStatus', status({ engine: { scheduledAt: momentAfter(60) } }));
      await ui.page.click('#schedCancel');
      await ui.settle();
      assert.deepEqual(await ui.calls('goCancelSchedule'), [[]]);
      assert.equal(await ui.page.locator('#schedBtn').isEnabled(), true);
      await ui.push('onStatus', status({ engine: { running: true, phase: '発信中' } }));
      assert.equal(await ui.page.locator('#schedBtn').isEnabled(), false);
    });
  });
});
