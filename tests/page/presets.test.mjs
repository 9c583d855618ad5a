// The preset list: display, choosing, dialling and editing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { useBrowser } from './harness.mjs';
import { presets, settings, status } from './fixtures.mjs';

const withPage = useBrowser();

const config = () => settings({
  number: '03-0000-0000',
  presets: presets([
    ['', ''],
    ['', '0570-01-2345'],
    ['<b>病院</b>', '03-3333-4444'],
    ['空き', '   '],
  ]),
});

const row = (ui, i) => ui.page.locator('#presetList li').nth(i);

describe('preset list', () => {
  test('rows show "—" for an empty slot and "(名前なし)" for a number without name', async () => {
    await withPage({ config: config() }, async (ui) => {
      assert.equal(await ui.page.locator('#presetList li').count(), 10);
      const name = (i) => row(ui, i).locator('.pname').innerText();
      const enabled = (i) => row(ui, i).getByRole('button').evaluateAll((bs) => bs.map((b) => !b.disabled));
      assert.equal(await name(0), '—');
      assert.deepEqual(await enabled(0), [false, false]);
      assert.equal(await name(1), '(名前なし)');
      assert.deepEqual(await enabled(1), [true, true]);
      assert.equal(await name(2), '<b>病院</b>');
      assert.equal(await row(ui, 2).locator('b').count(), 0, 'a name is never markup');
      assert.equal(await name(3), '空き');
      assert.deepEqual(await enabled(3), [false, false], 'a number of spaces counts as blank');
      assert.equal(await row(ui, 1).innerText().then((t) => t.includes('0570-01-2345')), true);
    });
  });

  test('"選択" puts the number in the field, saves it and says so', async () => {
    await withPage({ config: config() }, async (ui) => {
      await row(ui, 2).getByRole('button', { name: '選択' }).click();
      assert.equal(await ui.page.inputValue('#number'), '03-3333-4444');
      assert.equal(await ui.text('#toast'), '<b>病院</b> を選択しました');
      await ui.tick(350);
      assert.equal((await ui.lastSave()).number, '03-3333-4444');

      await row(ui, 1).getByRole('button', { name: '選択' }).click();
      assert.equal(await ui.text('#toast'), '0570-01-2345 を選択しました', 'the number stands in for a missing name');
      assert.equal((await ui.calls('goStart')).length, 0);
    });
  });

  test('a preset holding several numbers shows them on one line and fills the field with the list', async () => {
    const list = settings({ presets: presets([['窓口', '03-1111-2222\n06-3333-4444']]) });
    await withPage({ config: list }, async (ui) => {
      assert.equal(await row(ui, 0).locator('.pnum').innerText(), '03-1111-2222、06-3333-4444');
      const oneLineHigh = await ui.page.locator('#number').evaluate((e) => e.getBoundingClientRect().height);
      await row(ui, 0).getByRole('button', { name: '選択' }).click();
      assert.equal(await ui.page.inputValue('#number'), '03-1111-2222\n06-3333-4444');
      assert.equal(await ui.text('#toast'), '窓口 を選択しました');
      const twoLinesHigh = await ui.page.locator('#number').evaluate((e) => e.getBoundingClientRect().height);
      assert.ok(twoLinesHigh > oneLineHigh * 1.4, `the field grows with its lines (${oneLineHigh} → ${twoLinesHigh})`);
      await ui.tick(350);
      assert.equal((await ui.lastSave()).number, '03-1111-2222\n06-3333-4444');

      await ui.page.click('#presetEdit');
      const numbers = ui.page.locator('#presetList input[placeholder="電話番号"]');
      assert.equal(await numbers.nth(0).inputValue(), '03-1111-2222、06-3333-4444', 'one line to edit');
    });
  });

  test('"発信" saves the preset as the current number, then starts', async () => {
    await withPage({ config: config(), results: { goSaveSettings: { hold: true } } }, async (ui) => {
      await row(ui, 1).getByRole('button', { name: '発信' }).click();
      await ui.settle();
      assert.equal((await ui.calls('goStart')).length, 0, 'no start before the save has finished');
      assert.equal((await ui.lastSave()).number, '0570-01-2345');
      await ui.release('goSaveSettings');
      await ui.settle();
      const order = (await ui.events()).filter((e) => ['goSaveSettings', 'goStart'].includes(e.name)).map((e) => e.type + ' ' + e.name);
      assert.deepEqual(order, ['call goSaveSettings', 'done goSaveSettings', 'call goStart', 'done goStart']);
    });
  });

  test('a refused start shows a toast and an extra page log line', async () => {
    const results = { goStart: { error: '電話番号は 3 桁以上入力してください' } };
    await withPage({ config: config(), results, logs: ['09:00:00  起動'] }, async (ui) => {
      await row(ui, 1).getByRole('button', { name: '発信' }).click();
      await ui.settle();
      assert.equal(await ui.text('#toast'), '電話番号は 3 桁以上入力してください');
      assert.equal(await ui.text('#log'), '09:00:00  起動\n開始できません: 電話番号は 3 桁以上入力してください\n');
    });
  });

  test('edit mode edits all rows, trims them and saves on leaving', async () => {
    await withPage({ config: config() }, async (ui) => {
      await ui.page.click('#presetEdit');
      assert.equal(await ui.text('#presetEdit'), '保存');
      const names = ui.page.locator('#presetList input[placeholder="名前"]');
      const numbers = ui.page.locator('#presetList input[placeholder="電話番号"]');
      assert.equal(await names.count(), 10);
      assert.equal(await names.nth(2).inputValue(), '<b>病院</b>');
      assert.equal(await numbers.nth(1).inputValue(), '0570-01-2345');

      await names.nth(0).fill('  区役所 ');
      await numbers.nth(0).fill(' 03-5555-6666 ');
      await ui.tick(350);
      const autosaved = await ui.lastSave();
      assert.deepEqual(autosaved.presets[0], { name: '区役所', number: '03-5555-6666' }, 'autosave sends the edit rows');

      // A settings push while editing leaves the rows as typed.
      await ui.push('onConfig', settings());
      assert.equal(await names.nth(0).inputValue(), '  区役所 ');

      await numbers.nth(3).fill('');
      const before = (await ui.saves()).length;
      await ui.page.click('#presetEdit');
      await ui.settle();
      const saves = await ui.saves();
      assert.equal(saves.length, before + 1);
      assert.deepEqual(saves.at(-1).presets.slice(0, 4), [
        { name: '区役所', number: '03-5555-6666' },
        { name: '', number: '0570-01-2345' },
        { name: '<b>病院</b>', number: '03-3333-4444' },
        { name: '空き', number: '' },
      ]);
      assert.equal(saves.at(-1).presets.length, 10);
      assert.equal(await ui.text('#presetEdit'), '編集');
      assert.equal(await ui.page.locator('#presetList input').count(), 0);
      assert.equal(await row(ui, 0).locator('.pname').innerText(), '区役所');
      assert.equal(await ui.text('#toast'), '登録先を保存しました');
    });
  });

  test('the status keeps coming while the edited rows are being saved', async () => {
    await withPage({ config: config(), results: { goSaveSettings: { hold: true } } }, async (ui) => {
      await ui.page.click('#presetEdit');
      await ui.page.locator('#presetList input[placeholder="名前"]').nth(0).fill('区役所');
      await ui.page.click('#presetEdit');
      await ui.settle();
      assert.equal((await ui.saves()).length, 1);
      assert.equal((await ui.events()).some((e) => e.type === 'done' && e.name === 'goSaveSettings'), false,
        'the save is still pending');
      await ui.push('onStatus', status({ engine: { running: false, phase: '待機', attempt: 4 } }));
      assert.equal(await ui.text('#sAttempt'), '4');
      assert.equal(await row(ui, 0).locator('.pname').innerText(), '区役所', 'the rows read as saved');
      await ui.script('goSaveSettings', null);
      await ui.release('goSaveSettings');
      await ui.settle();
    });
  });
});
