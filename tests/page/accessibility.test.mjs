// What a keyboard or screen-reader user needs: names for every control, tabs that move with the
// arrow keys, a picker that keeps the focus while open, placeholders that can be read.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { presets, settings } from './fixtures.mjs';

const withPage = useBrowser();

const focusedId = (ui) => ui.page.evaluate(() => document.activeElement?.id ?? '');

// WCAG's contrast ratio of two CSS colours given as rgb(…).
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b2] = css.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('accessibility', () => {
  test('every input and selector has a name, and row buttons say which row they act on', async () => {
    const config = settings({ presets: presets([['山田クリニック', '0312345678'], ['', '0698765432']]) });
    await withPage({ config }, async (ui) => {
      const unnamed = await ui.page.evaluate(() => [...document.querySelectorAll('input, select')]
        .filter((e) => e.labels.length === 0 && !e.getAttribute('aria-label') && !e.getAttribute('aria-labelledby'))
        .map((e) => e.id || e.outerHTML));
      assert.deepEqual(unnamed, []);
      const labels = await ui.page.locator('#presetList li').nth(0).locator('button')
        .evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
      assert.deepEqual(labels, ['山田クリニック を選択', '山田クリニック に発信']);
      const unnamedRow = await ui.page.locator('#presetList li').nth(1).locator('button')
        .evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
      assert.deepEqual(unnamedRow, ['0698765432 を選択', '0698765432 に発信'], 'a row without a name by its number');
    });
  });

  test('the tabs name their panels and move with the arrow keys', async () => {
    await withPage({}, async (ui) => {
      const tabs = await ui.page.locator('[role=tab]').evaluateAll((ts) => ts.map((t) => {
        const panel = document.getElementById(t.getAttribute('aria-controls'));
        return [t.dataset.tab, panel?.getAttribute('aria-labelledby') === t.id, t.tabIndex];
      }));
      assert.deepEqual(tabs, [['main', true, 0], ['setup', true, -1], ['audio', true, -1], ['history', true, -1]]);

      await ui.page.focus('#tabBtn-main');
      const steps = [['ArrowRight', 'setup'], ['ArrowRight', 'audio'], ['ArrowRight', 'history'],
        ['ArrowRight', 'main'], ['ArrowLeft', 'history'], ['Home', 'main'], ['End', 'history']];
      for (const [key, tab] of steps) {
        await ui.page.keyboard.press(key);
        assert.equal(await focusedId(ui), 'tabBtn-' + tab, key);
        assert.equal(await ui.visible('#tab-' + tab), true, key);
        assert.equal(await ui.page.getAttribute('#tabBtn-' + tab, 'aria-selected'), 'true', key);
      }
      const order = await ui.page.locator('[role=tab]').evaluateAll((ts) => ts.map((t) => t.tabIndex));
      assert.deepEqual(order, [-1, -1, -1, 0], 'only the selected tab is a Tab stop');
    });
  });

  test('the picker keeps the focus while open and gives it back to its button', async () => {
    await withPage({ config: settings({ dialMethod: 'click' }) }, async (ui) => {
      await ui.page.click('[data-tab=setup]');
      await ui.page.focus('[data-pick=hangup]');
      await ui.page.keyboard.press('Enter');
      await ui.settle();
      assert.equal(await focusedId(ui), 'pkFilter');
      const seen = new Set();
      for (let i = 0; i < 8; i++) {
        await ui.page.keyboard.press('Tab');
        seen.add(await ui.page.evaluate(() => document.getElementById('picker').contains(document.activeElement)));
      }
      assert.deepEqual([...seen], [true], 'Tab never leaves the picker');
      await ui.page.focus('#pkFilter');
      await ui.page.keyboard.press('Shift+Tab');
      assert.equal(await ui.page.evaluate(() => document.getElementById('picker').contains(document.activeElement)), true);
      await ui.page.keyboard.press('Escape');
      assert.equal(await ui.visible('#picker'), false);
      assert.equal(await ui.page.evaluate(() => document.activeElement?.dataset.pick), 'hangup');
    });
  });

  test('placeholder text reaches 4.5:1 against its field', async () => {
    await withPage({}, async (ui) => {
      const colours = await ui.page.evaluate(() => ['number', 'lastName', 'liveName', 'pkFilter'].map((id) => {
        const e = document.getElementById(id);
        return [id, getComputedStyle(e, '::placeholder').color, getComputedStyle(e).backgroundColor];
      }));
      for (const [id, text, background] of colours) {
        const bg = background === 'rgba(0, 0, 0, 0)' ? 'rgb(255, 255, 255)' : background;
        assert.ok(contrast(text, bg) >= 4.5, `${id}: ${text} on ${bg} is ${contrast(text, bg).toFixed(2)}:1`);
      }
    });
  });
});
