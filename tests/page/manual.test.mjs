// The manual names every control of the page in the page's own words: a label or a button that
// the manual never mentions is one a first-time user has to guess at.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { fingerprint, presets, settings } from './fixtures.mjs';

const withPage = useBrowser();
const manualPath = join(import.meta.dirname, '..', '..', 'docs', 'manual', 'index.html');

// Texts the manual need not repeat, each with its reason.
const exceptions = new Map([
  ['×', 'the close mark of the start-up notice; the manual names it ［×］ by its look'],
  ['キャンセル', 'the answer of every confirmation question, not a control of its own'],
  ['名前', 'the placeholder-like column head of the preset editor and the announcement table'],
  ['電話番号', 'the preset editor\'s column, described with 登録先'],
]);

// The manual's words as a reader sees them: tags gone, entities read, white space dropped (the
// page and the manual space Japanese text differently).
function plain(html) {
  return html.replace(/<[^>]*>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&').replace(/\s+/g, '');
}

test('every label and button text of the page appears in the manual', async () => {
  const config = settings({
    presets: presets([['市役所', '0312345678']]),
    fingerprints: [fingerprint('混雑', 50)],
  });
  const manual = plain(await readFile(manualPath, 'utf8'));
  await withPage({ config }, async (ui) => {
    const texts = await ui.page.evaluate(() => {
      const seen = new Set();
      const selectors = ['label > span', 'label.hist-day', '.field-label', '.plabel', 'button',
        'option'];
      for (const el of document.querySelectorAll(selectors.join(','))) {
        // A label's own words, without the control inside it.
        const own = [...el.childNodes].filter((n) => n.nodeName !== 'SELECT' && n.nodeName !== 'INPUT')
          .map((n) => n.textContent).join('').trim();
        if (own !== '') seen.add(own);
      }
      return [...seen];
    });
    // The start-up notice's title is the stage's: the one in the markup is never seen.
    for (const stage of ['starting', 'needlink', 'ready', 'error']) {
      await ui.push('onPLStartup', stage, '');
      texts.push(await ui.text('#plTitle'));
    }
    assert.ok(texts.length > 50, 'the page showed its controls');
    const missing = texts.filter((t) => !exceptions.has(t) && !manual.includes(t.replace(/\s+/g, '')));
    assert.deepEqual(missing, [], 'page texts the manual does not name');
  });
});
