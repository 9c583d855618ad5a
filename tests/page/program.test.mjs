// The page in the real program: quorvane-sim serves it on 127.0.0.1 with the program's own
// bridge, and runs the engine, detector and helper on a simulated Phone Link and line.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, defaultViewport, launchBrowser } from './harness.mjs';

const startLine = 'クオルヴェイン v1.3.0 を起動しました';

// Starts the program in a fresh data folder and reads the page's address from its first line.
async function startProgram(args) {
  const sim = process.env.QUORVANE_SIM;
  assert.ok(sim, 'QUORVANE_SIM names no quorvane-sim (scripts/test-page sets it)');
  const data = await mkdtemp(join(tmpdir(), 'quorvane-e2e-'));
  const child = spawn(sim, [...args, '--data', data], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no address within 60 s: ' + stderr)), 60000);
    child.stdout.on('data', (d) => {
      out += d;
      const end = out.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, end));
      }
    });
    exited.then(({ code, signal }) => reject(new Error(`quorvane-sim ended (${code ?? signal}): ${stderr}`)));
  });
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/);
  return {
    address,
    data,
    exited,
    stderr: () => stderr,
    // Closes it as Ctrl+C would; it must end by itself with status 0.
    async stop() {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
      const result = await exited;
      clearTimeout(timer);
      await rm(data, { recursive: true, force: true });
      assert.deepEqual(result, { code: 0, signal: null }, 'quorvane-sim did not end cleanly: ' + stderr);
    },
  };
}

// Polls from outside the page until `predicate` holds.
async function until(predicate, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function shoot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(artifactsDir, name), fullPage: true });
}

describe('the page in the running program', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // Opens the program's page; the body gets the page, then the end-of-test checks run.
  async function withProgram(args, body) {
    const program = await startProgram(args);
    const context = await browser.newContext({ viewport: defaultViewport, locale: 'ja-JP' });
    const errors = [];
    try {
      const page = await context.newPage();
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => {
        // The browser asks for a tab icon the page does not have.
        if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) {
          errors.push(m.text() + ' ' + m.location().url);
        }
      });
      await page.goto(program.address);
      await until(async () => (await page.locator('#log').innerText()).includes(startLine), 'the start-up line');
      await body(page, program);
      assert.deepEqual(errors, [], 'the page reported errors');
    } finally {
      await context.close();
      await program.stop();
    }
  }

  test('a series from the start button redials until a person answers', { timeout: 180000 }, async () => {
    await withProgram(['--scenario', 'busy,busy,ring:2+answer'], async (page) => {
      await page.locator('#number').fill('03-1234-5678');
      await page.locator('#startBtn').click();

      const phases = new Set();
      let busy = 0;
      let attempts = 0;
      await until(async () => {
        phases.add(await page.locator('#phase').innerText());
        busy = Math.max(busy, Number(await page.locator('#sBusy').innerText()));
        attempts = Math.max(attempts, Number(await page.locator('#sAttempt').innerText()));
        return page.locator('#banner').isVisible();
      }, 'the connected banner', 120000);
      assert.ok([...phases].some((p) => p.startsWith('発信中')), [...phases].join(' / '));
      assert.ok([...phases].some((p) => p.startsWith('呼出中')), [...phases].join(' / '));
      assert.equal(busy, 2);
      assert.equal(attempts, 3);
      assert.equal(await page.locator('#bannerHead').innerText(), 'つながりました！');
      const log = await page.locator('#log').innerText();
      assert.match(log, /リダイアル開始: 0312345678/);
      assert.match(log, /第 2 回: 話中/);
      await shoot(page, 'program-connected.png');

      await page.locator('#bannerClose').click();
      for (const tab of ['main', 'setup', 'audio']) {
        await page.locator(`.tab[data-tab="${tab}"]`).click();
        await shoot(page, `program-tab-${tab}.png`);
      }
    });
  });

  test('a series over two numbers connects on the second and the banner names it', { timeout: 180000 }, async () => {
    await withProgram(['--scenario', 'busy;busy,ring:1+answer', '--helper-delay', '0'], async (page) => {
      await page.locator('#number').fill('03-1111-2222\n06-3333-4444');
      await page.locator('#startBtn').click();

      const phases = new Set();
      await until(async () => {
        phases.add(await page.locator('#phase').innerText());
        return page.locator('#banner').isVisible();
      }, 'the connected banner', 120000);
      assert.ok([...phases].some((p) => p.endsWith('・03-1111-2222）')), [...phases].join(' / '));
      assert.ok([...phases].some((p) => p.endsWith('・06-3333-4444）')), [...phases].join(' / '));
      await until(() => page.locator('#bannerNumber').isVisible(), 'the answered number on the banner');
      assert.equal(await page.locator('#bannerNumber').innerText(), '06-3333-4444 の相手が応答しました');
      assert.equal(await page.locator('#sAttempt').innerText(), '4');
      const log = await page.locator('#log').innerText();
      assert.match(log, /リダイアル開始: 03-1111-2222、06-3333-4444（2 件を順に/);
      assert.match(log, /第 3 回（03-1111-2222）: 話中/);
      assert.match(log, /第 4 回（06-3333-4444）: ★ 相手が応答しました/);
      await shoot(page, 'program-two-numbers.png');
    });
  });

  // An announcement after ringing is taken for a person. Without registered announcements the
  // answer comes after one second of voice, less than a fingerprint's window, so the user
  // registers what is still playing on the kept call (the last 15 seconds) instead.
  test('an announcement taken for a person is registered while it plays on', { timeout: 180000 }, async () => {
    await withProgram(['--scenario', 'ring:1+announcement'], async (page) => {
      await page.locator('#number').fill('03-1234-5678');
      await page.locator('#startBtn').click();
      await until(() => page.locator('#banner').isVisible(), 'the connected banner', 120000);

      await page.locator('#bannerClose').click();
      await page.locator('.tab[data-tab="audio"]').click();
      await new Promise((r) => setTimeout(r, 2500));
      await page.locator('#liveName').fill('テスト案内');
      await page.locator('#regLive').click();
      let toast = '';
      await until(async () => (toast = await page.locator('#toast').innerText()).startsWith('登録しました'), 'the toast')
        .catch((e) => { throw new Error(`${e.message} (the toast said: ${toast})`); });
      const rows = page.locator('#fpTable tbody tr');
      await until(async () => (await rows.count()) === 1, 'one announcement row');
      assert.match(await rows.first().innerText(), /テスト案内/);
      assert.match(await page.locator('#log').innerText(), /音声「テスト案内」を登録しました（\d+\.\d 秒）/);
    });
  });

  test('a start without a number is refused with a toast and a log line', { timeout: 120000 }, async () => {
    await withProgram([], async (page) => {
      assert.equal(await page.locator('#number').inputValue(), '');
      await page.locator('#startBtn').click();
      await until(async () => (await page.locator('#toast').innerText()) === '電話番号を入力してください', 'the refusal toast');
      await until(async () => (await page.locator('#log').innerText()).includes('開始できません: 電話番号を入力してください'), 'the refusal line');
      assert.equal(await page.locator('#phase').innerText(), '待機中');
      assert.equal(await page.locator('#sAttempt').innerText(), '0');
    });
  });

  test('a scheduled start counts down and is cancelled again', { timeout: 120000 }, async () => {
    await withProgram(['--number', '03-1234-5678'], async (page) => {
      // An hour ahead on this machine's clock, which the program and the browser share.
      const at = new Date(Date.now() + 3600 * 1000);
      const text = [at.getHours(), at.getMinutes(), at.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
      await page.locator('#schedTime').fill(text);
      await page.locator('#schedBtn').click();
      await until(() => page.locator('#schedLine').isVisible(), 'the countdown');
      const countdown = await page.locator('#schedCountdown').innerText();
      assert.match(countdown, new RegExp('^' + text + ' に開始 — あと (1 時間 00 分 00 秒|59 分 [0-5]\\d 秒)$'));
      assert.equal(await page.locator('#schedDay').innerText(), at.getDate() === new Date().getDate() ? '今日' : '明日');
      await until(async () => (await page.locator('#log').innerText()).includes('予約開始を設定しました: ' + text), 'the log line');
      await shoot(page, 'program-scheduled.png');

      await page.locator('#schedCancel').click();
      await until(async () => !(await page.locator('#schedLine').isVisible()), 'the countdown to go');
      await until(async () => (await page.locator('#log').innerText()).includes('予約開始を取り消しました: 取り消しボタン'), 'the cancel line');
      assert.equal(await page.locator('#phase').innerText(), '待機中');
    });
  });

  test('a time that is not one is refused with a toast', { timeout: 120000 }, async () => {
    await withProgram([], async (page) => {
      await page.locator('#schedTime').fill('25:00');
      await page.locator('#schedBtn').click();
      await until(async () => (await page.locator('#toast').innerText()) === '予約する時刻を「10:00」または「10:00:30」の形で入力してください', 'the refusal toast');
      assert.equal(await page.locator('#schedLine').isVisible(), false);
    });
  });
  test('the 履歴 tab shows the series just run and saves it as CSV a spreadsheet reads', { timeout: 180000 }, async () => {
    await withProgram(['--scenario', 'busy,ring:1+answer', '--helper-delay', '0', '--number', '03-1234-5678'], async (page, program) => {
      await page.locator('#startBtn').click();
      await until(() => page.locator('#banner').isVisible(), 'the connected banner', 120000);
      await page.locator('#bannerClose').click();
      await page.locator('#tabBtn-history').click();
      await until(async () => (await page.locator('#histTable tbody tr').count()) === 2, 'both attempts in the table');
      assert.equal(await page.locator('#histSummary').innerText(), '発信 2 回　応答 1・話中 1');
      assert.deepEqual(await page.locator('#histTable tbody tr td:nth-child(4)').allInnerTexts(), ['話中', '応答']);

      await page.locator('#histCsv').click();
      await until(async () => (await page.locator('#toast').innerText()).startsWith('書き出しました: '), 'the saved toast');
      const saved = (await page.locator('#toast').innerText()).slice('書き出しました: '.length);
      assert.ok(saved.startsWith(program.data), saved);
      const bytes = await readFile(saved);
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'a byte-order mark');
      const lines = bytes.subarray(3).toString('utf8').split('\r\n');
      assert.equal(lines.length, 4, 'a header, two records and the last line end');
      assert.match(lines[0], /^"?時刻"?,/);
      assert.match(lines[1], /"0312345678".*"話中"/);
      assert.match(lines[2], /"応答"/);
      assert.equal(lines[3], '');
    });
  });

  // `--self-check FILE`: nobody presses anything; the program checks once the page has reported,
  // writes the report and ends by itself.
  async function selfCheckRun(args) {
    const folder = await mkdtemp(join(tmpdir(), 'quorvane-report-'));
    const file = join(folder, 'report.json');
    const program = await startProgram(['--self-check', file, ...args]);
    const context = await browser.newContext({ viewport: defaultViewport, locale: 'ja-JP' });
    try {
      const page = await context.newPage();
      await page.goto(program.address);
      const ended = await Promise.race([program.exited, new Promise((r) => setTimeout(() => r('running'), 90000))]);
      assert.deepEqual(ended, { code: 0, signal: null }, 'the program did not end by itself: ' + program.stderr());
      return JSON.parse(await readFile(file, 'utf8'));
    } finally {
      await context.close();
      await rm(folder, { recursive: true, force: true });
      await program.stop();
    }
  }

  const lines = (report) => report.checks.map((c) => [c.id, c.ok]);

  test('a self-check run on a sound set-up writes its report and ends', { timeout: 180000 }, async () => {
    const report = await selfCheckRun(['--helper-delay', '0']);
    assert.equal(report.version, '1.3.0');
    const [browserLine, helper, audio, , data] = report.checks;
    assert.deepEqual(lines(report).filter(([id]) => id !== 'phonelink'),
      [['browser', true], ['helper', true], ['audio', true], ['data', true]], JSON.stringify(report, null, 1));
    assert.match(browserLine.details.version, /^Chrome\//);
    assert.equal(helper.details.powerShell, '5.1 (simulated)');
    assert.equal(audio.details.toneHz, 1000);
    assert.ok(Math.abs(audio.details.measuredHz - 1000) < 5, String(audio.details.measuredHz));
    assert.equal(typeof data.details.folder, 'string');
  });

  test('a self-check run on a PC without PowerShell and a deaf device says what to do', { timeout: 180000 }, async () => {
    const report = await selfCheckRun(['--helper-delay', '0', '--fault', 'powershell,loopback']);
    assert.deepEqual(lines(report), [['browser', true], ['helper', false], ['audio', false], ['phonelink', false], ['data', true]]);
    assert.match(report.checks[1].advice, /^PowerShell の補助を起動できません/);
    assert.match(report.checks[2].advice, /^テスト音が取り込めませんでした/);
    assert.match(report.checks[3].advice, /^UI 自動操作の補助が使えない/);
    assert.equal(report.ok, false);
  });

  test('the 動作チェック card checks the running program', { timeout: 180000 }, async () => {
    await withProgram(['--helper-delay', '0', '--fault', 'loopback'], async (page) => {
      await page.locator('#tabBtn-audio').click();
      await page.locator('#selfCheckStart').click();
      await until(async () => (await page.locator('#selfCheckList li.pending').count()) === 0 &&
        (await page.locator('#selfCheckList li').count()) === 5, 'every line ticked off', 60000);
      const marks = await page.locator('#selfCheckList li').evaluateAll((lis) => lis.map((li) => [li.dataset.check, li.className]));
      assert.deepEqual(marks.filter(([id]) => id !== 'phonelink'),
        [['browser', 'ok'], ['helper', 'ok'], ['audio', 'ng'], ['data', 'ok']]);
      await until(async () => !(await page.locator('#selfCheckCopy').isDisabled()), 'the copy button');
      assert.match(await page.locator('#log').innerText(), /動作チェック: 確認が必要な項目があります/);
      await shoot(page, 'program-self-check.png');
    });
  });
});
