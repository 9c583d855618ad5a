// What the program pushes besides the status: toasts, log lines, the record countdown, the
// Phone Link box and the connected banner; and the page's start-up.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { settings, status } from './fixtures.mjs';

const withPage = useBrowser();

const opacity = (ui, sel) => ui.page.locator(sel).evaluate((e) => getComputedStyle(e).opacity);

describe('toast', () => {
  test('a second toast 1 s later replaces the first and stays 2.6 s', async () => {
    await withPage({}, async (ui) => {
      assert.equal(await opacity(ui, '#toast'), '0');
      await ui.push('toast', '保存しました');
      assert.equal(await opacity(ui, '#toast'), '1');
      await ui.tick(1000);
      await ui.push('toast', '緊急停止しました');
      assert.equal(await ui.text('#toast'), '緊急停止しました');
      await ui.tick(2000);
      assert.equal(await opacity(ui, '#toast'), '1', 'the first toast\'s timer no longer hides it');
      await ui.tick(599);
      assert.equal(await opacity(ui, '#toast'), '1');
      await ui.tick(1);
      assert.equal(await opacity(ui, '#toast'), '0');
    });
  });

  test('a long toast stays longer, an error at least 5 s', async () => {
    const results = { goStart: { error: 'スマートフォン連携のウィンドウが見つかりません' } };
    await withPage({ results, config: settings({ number: '0312345678' }) }, async (ui) => {
      const long = 'スマートフォン連携でスマートフォンを連携してください。連携が済んだら、もう一度お試しください';
      await ui.push('toast', long);
      await ui.tick(2000 + 65 * [...long].length - 1);
      assert.equal(await opacity(ui, '#toast'), '1', 'read at about 15 characters a second');
      await ui.tick(1);
      assert.equal(await opacity(ui, '#toast'), '0');

      await ui.page.click('#startBtn');
      await ui.settle();
      assert.equal(await ui.text('#toast'), 'スマートフォン連携のウィンドウが見つかりません');
      await ui.tick(4999);
      assert.equal(await opacity(ui, '#toast'), '1', 'a short error still stays 5 s');
      await ui.tick(1);
      assert.equal(await opacity(ui, '#toast'), '0');
    });
  });

  test('a toast is text and lets clicks through', async () => {
    await withPage({}, async (ui) => {
      await ui.push('toast', '<b>x</b>');
      assert.equal(await ui.text('#toast'), '<b>x</b>');
      assert.equal(await ui.page.locator('#toast b').count(), 0);
      assert.equal(await ui.page.locator('#toast').evaluate((e) => getComputedStyle(e).pointerEvents), 'none');
    });
  });
});

describe('log area', () => {
  test('start-up shows the program\'s lines oldest first', async () => {
    const logs = ['09:00:00  クオルヴェイン v1.3.0 を起動しました', '09:00:01  二行目\n続き'];
    await withPage({ logs }, async (ui) => {
      assert.equal(await ui.page.locator('#log').textContent(), logs.join('\n') + '\n');
      await ui.waitFor(() => window.__bridge.events.some((e) => e.type === 'call' && e.name === 'goPageReady'));
      const calls = (await ui.events()).filter((e) => e.type === 'call').map((e) => e.name);
      assert.deepEqual(calls, ['goGetConfig', 'goGetLogs', 'goVersion', 'goPageReady'],
        'settings first, then the lines, then the version, and the page says it works');
    });
    await withPage({ logs: null }, async (ui) => {
      assert.equal(await ui.page.locator('#log').textContent(), '');
    });
  });

  test('status before the settings is shown; early log lines are not doubled', async () => {
    const logs = ['09:00:00  起動', '09:00:01  早い行'];
    await withPage({ logs, results: { goGetConfig: { hold: true } }, waitForStart: false }, async (ui) => {
      await ui.waitFor(() => window.__bridge.events.some((e) => e.name === 'goGetConfig'));
      await ui.push('onStatus', status({ engine: { running: true, phase: '発信中', attempt: 1 } }));
      assert.equal(await ui.text('#phase'), '発信中（第 1 回）');
      // This line is in the program's log too, so the start-up list carries it again.
      await ui.push('addLog', '09:00:01  早い行');
      await ui.release('goGetConfig');
      await ui.waitFor(() => window.__bridge.events.some((e) => e.type === 'done' && e.name === 'goGetLogs'));
      await ui.push('addLog', '09:00:02  後の行');
      assert.equal(await ui.page.locator('#log').textContent(), '09:00:00  起動\n09:00:01  早い行\n09:00:02  後の行\n');
    });
  });

  test('new lines follow a reader at the bottom and leave one who scrolled up', async () => {
    await withPage({}, async (ui) => {
      const pos = () => ui.page.locator('#log').evaluate((e) => ({ top: e.scrollTop, max: e.scrollHeight - e.clientHeight }));
      for (let i = 0; i < 40; i++) await ui.push('addLog', `09:00:${String(i).padStart(2, '0')}  行 ${i}`);
      let p = await pos();
      assert.ok(p.max > 0, 'the area scrolls');
      assert.equal(p.top, p.max, 'followed to the end');

      await ui.page.locator('#log').evaluate((e) => { e.scrollTop = 30; });
      await ui.push('addLog', '09:01:00  読んでいる間の行');
      p = await pos();
      assert.equal(p.top, 30, 'not pulled down');

      await ui.page.locator('#log').evaluate((e) => { e.scrollTop = e.scrollHeight - e.clientHeight - 5; });
      await ui.push('addLog', '09:01:01  ほぼ末尾');
      p = await pos();
      assert.equal(p.top, p.max, 'within 8 px of the end counts as the end');
      assert.ok((await ui.page.locator('#log').textContent()).endsWith('09:01:00  読んでいる間の行\n09:01:01  ほぼ末尾\n'));
    });
  });
});

describe('record countdown', () => {
  test('shows the seconds and what to do, and closes at 0', async () => {
    await withPage({}, async (ui) => {
      assert.equal(await ui.visible('#cd'), false);
      await ui.push('countdown', 'window', 3);
      assert.equal(await ui.text('#cd'), '3　スマートフォン連携の画面をクリックして手前に出してください');
      await ui.push('countdown', 'hangup', 2);
      assert.equal(await ui.text('#cd'), '2　マウスを「切断ボタン」の上に合わせて待ってください');
      assert.equal(await ui.page.locator('#cd .n').evaluate((e) => getComputedStyle(e).fontSize), '26px');
      await ui.push('countdown', 'number', 1);
      assert.equal(await ui.text('#cd'), '1　マウスを「番号入力欄」の上に合わせて待ってください');
      await ui.push('countdown', 'number', 0);
      assert.equal(await ui.visible('#cd'), false);
    });
  });
});

describe('Phone Link box', () => {
  const look = (ui) => ui.page.evaluate(() => {
    const box = document.getElementById('plBox');
    const s = getComputedStyle(box);
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    return {
      visible: box.getClientRects().length > 0,
      bg: s.backgroundColor,
      border: s.borderTopColor,
      title: document.getElementById('plTitle').textContent,
      msg: document.getElementById('plMsg').textContent,
      open: shown('plOpen'),
      retry: shown('plRetry'),
    };
  });

  test('each stage has its colours, title and buttons', async () => {
    const cases = [
      ['starting', 'rgb(238, 244, 255)', 'rgb(201, 216, 245)', 'スマートフォン連携を準備中', false, false],
      ['needlink', 'rgb(255, 246, 229)', 'rgb(240, 212, 155)', 'スマートフォンとの連携が必要です', true, false],
      ['ready', 'rgb(234, 247, 239)', 'rgb(191, 227, 205)', '準備完了', false, false],
      ['error', 'rgb(253, 236, 236)', 'rgb(243, 194, 194)', 'スマートフォン連携を確認できません', true, true],
      ['odd', 'rgb(255, 255, 255)', 'rgb(226, 229, 234)', 'スマートフォン連携', false, false],
    ];
    await withPage({}, async (ui) => {
      assert.equal((await look(ui)).visible, false);
      for (const [stage, bg, border, title, open, retry] of cases) {
        await ui.push('onPLStartup', stage, `<i>${stage}</i>`);
        assert.deepEqual(await look(ui), { visible: true, bg, border, title, msg: `<i>${stage}</i>`, open, retry }, stage);
      }
      assert.equal(await ui.page.locator('#plMsg i').count(), 0);
    });
  });

  test('"needlink" also shows a toast; the buttons call the program', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onPLStartup', 'needlink', 'スマートフォンとの連携が必要です。');
      assert.equal(await ui.text('#toast'), 'スマートフォン連携でスマートフォンを連携してください');
      await ui.page.click('#plOpen');
      await ui.push('onPLStartup', 'error', 'スマートフォン連携を起動できませんでした。');
      await ui.page.click('#plRetry');
      await ui.settle();
      assert.deepEqual(await ui.calls('goShowPhoneLink'), [[]]);
      assert.deepEqual(await ui.calls('goPreparePhoneLink'), [[]]);
    });
  });

  test('a repeated stage is not toasted again; the notice can be closed until the stage changes', async () => {
    const closed = 'スマートフォン連携が閉じられました。［スマートフォン連携を開く］を押して、もう一度連携してください。';
    await withPage({}, async (ui) => {
      await ui.push('onPLStartup', 'needlink', closed);
      assert.equal(await ui.text('#toast'), 'スマートフォン連携でスマートフォンを連携してください');
      await ui.tick(20000);
      assert.equal(await opacity(ui, '#toast'), '0');
      // The program says the same while Phone Link stays closed.
      for (let i = 0; i < 3; i++) await ui.push('onPLStartup', 'needlink', closed);
      assert.equal(await opacity(ui, '#toast'), '0');

      await ui.page.click('#plClose');
      assert.equal((await look(ui)).visible, false);
      await ui.push('onPLStartup', 'needlink', closed);
      assert.equal((await look(ui)).visible, false, 'stays closed while nothing changes');

      await ui.push('onPLStartup', 'needlink', 'スマートフォンとの連携が必要です。');
      assert.equal((await look(ui)).visible, true);
      assert.equal(await opacity(ui, '#toast'), '1');
    });
  });

  test('"ready" hides after 8 s unless another stage follows', async () => {
    await withPage({}, async (ui) => {
      await ui.push('onPLStartup', 'ready', 'スマートフォン連携の準備ができました（最小化しました）');
      await ui.tick(7999);
      assert.equal((await look(ui)).visible, true);
      await ui.tick(1);
      assert.equal((await look(ui)).visible, false);

      await ui.push('onPLStartup', 'ready', '準備ができました');
      await ui.tick(5000);
      await ui.push('onPLStartup', 'needlink', 'スマートフォン連携が閉じられました。');
      await ui.tick(10000);
      const box = await look(ui);
      assert.equal(box.visible, true);
      assert.equal(box.open, true);
      assert.equal(box.title, 'スマートフォンとの連携が必要です');
    });
  });
});

describe('lost sound banner', () => {
  test('covers the window with the program\'s sentence until closed, and the call is not touched', async () => {
    await withPage({ config: settings({ number: '0312345678' }) }, async (ui) => {
      assert.equal(await ui.visible('#lostBanner'), false);
      const text = '第 2 回: 通話の音声が聞こえなくなったため、リダイアルを止めました。通話は切っていません。';
      await ui.push('onSoundLost', text);
      assert.equal(await ui.visible('#lostBanner'), true);
      assert.equal(await ui.text('#lostBanner h1'), '通話の音声が聞こえません');
      assert.equal(await ui.text('#lostText'), text);
      assert.equal(await ui.visible('#banner'), false, 'not the answer\'s banner');
      await ui.page.click('#lostClose');
      assert.equal(await ui.visible('#lostBanner'), false);
      await ui.settle();
      assert.deepEqual(await ui.calls('goDismissAlert'), [], 'no alert was running to end');
    });
  });
});

describe('connected banner', () => {
  test('covers the window in green until closed', async () => {
    await withPage({ config: settings({ number: '0312345678' }) }, async (ui) => {
      assert.equal(await ui.visible('#banner'), false);
      await ui.push('onConnected');
      const cover = await ui.page.locator('#banner').evaluate((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height, bg: getComputedStyle(e).backgroundColor, vw: innerWidth, vh: innerHeight };
      });
      assert.deepEqual(cover, { x: 0, y: 0, w: cover.vw, h: cover.vh, bg: 'rgba(19, 129, 75, 0.94)', vw: cover.vw, vh: cover.vh });
      assert.equal(await ui.text('#banner h1'), 'つながりました！');
      assert.equal(await ui.text('#bannerText'), 'リダイアルは停止しました。スマートフォン連携でそのまま通話を続けてください。');
      await ui.tick(60000);
      assert.equal(await ui.visible('#banner'), true, 'stays');
      assert.deepEqual(await ui.calls('goDismissAlert'), []);
      await ui.page.click('#bannerClose');
      assert.equal(await ui.visible('#banner'), false);
      await ui.settle();
      assert.deepEqual(await ui.calls('goDismissAlert'), [[]], 'a repeating alert ends with the banner');
    });
  });

  test('stacking: toast over banner over picker over countdown', async () => {
    const uiaList = { ok: true, windows: ['w'], items: [] };
    await withPage({ config: settings({ dialMethod: 'click' }), uiaList }, async (ui) => {
      await ui.push('countdown', 'call', 3);
      await ui.page.click('[data-tab=setup]');
      await ui.page.click('[data-pick=call]');
      const topAt = (sel) => ui.page.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return hit.closest('#cd, #picker, #banner')?.id ?? hit.tagName;
      }, sel);
      assert.equal(await topAt('#cd'), 'picker');
      await ui.push('onConnected');
      assert.equal(await topAt('#cd'), 'banner');
      const z = await ui.page.evaluate(() => ['toast', 'banner'].map((id) => Number(getComputedStyle(document.getElementById(id)).zIndex)));
      assert.ok(z[0] > z[1], 'the toast is drawn above the banner');
    });
  });
});
