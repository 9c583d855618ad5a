// Opens the page in headless Chromium with the fake bridge and gives tests a small handle on it.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

import { bridgeArity, installFakeBridge, notForThePage } from './fake-bridge.mjs';
import { settings } from './fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
export const pagePath = join(root, 'src', 'page', 'index.html');
export const artifactsDir = join(root, 'build', 'page-artifacts');

// The page is served from a made-up origin so that any other request can be caught.
const pageUrl = 'http://quorvane.page/';
const startTime = new Date('2025-03-03T09:00:00+09:00').getTime();

// The window's client area at its minimum size (860 × 640 outer, 96 DPI) and by default.
export const minimumViewport = { width: 844, height: 600 };
export const defaultViewport = { width: 964, height: 720 };

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

let html = null;

// options: config, logs, devices, uiaList, plState, results (see fake-bridge.mjs), viewport.
export async function openPage(browser, options = {}) {
  html ??= await readFile(pagePath, 'utf8');
  const context = await browser.newContext({
    viewport: options.viewport ?? minimumViewport,
    reducedMotion: 'reduce',
    locale: 'ja-JP',
  });
  const external = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === pageUrl) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    }
    if (url !== pageUrl + 'favicon.ico') external.push(url);  // the browser's own, not the page's
    return route.fulfill({ status: 404, body: '' });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().includes('favicon')) errors.push(m.text());
  });
  await page.clock.install({ time: startTime });
  await page.clock.pauseAt(startTime + 1000);
  await page.addInitScript(installFakeBridge, {
    arity: bridgeArity,
    config: options.config ?? settings(),
    logs: options.logs ?? null,
    devices: options.devices,
    uiaList: options.uiaList,
    plState: options.plState,
    results: options.results,
    storedAs: options.storedAs,
  });
  await page.goto(pageUrl);
  const ui = new PageUnderTest(page, context, errors, external);
  if (options.waitForStart !== false) {
    await ui.waitFor(() => window.__bridge.events.some((e) => e.type === 'done' && e.name === 'goGetLogs'));
  }
  return ui;
}

class PageUnderTest {
  constructor(page, context, errors, external) {
    this.page = page;
    this.context = context;
    this.errors = errors;
    this.external = external;
  }

  // Runs the script the program would send: "window.NAME && NAME(JSON, …)".
  async push(name, ...args) {
    await this.page.evaluate(`window.${name} && ${name}(${args.map((a) => JSON.stringify(a)).join(',')})`);
  }

  // Polls from outside the page: the page's own timers are under the fake clock.
  async waitFor(predicate, arg, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await this.page.evaluate(predicate, arg)) return;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + predicate);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async events() {
    return this.page.evaluate(() => window.__bridge.events);
  }

  // The arguments of every call of one bridge function, in order.
  async calls(name) {
    return (await this.events()).filter((e) => e.type === 'call' && e.name === name).map((e) => e.args);
  }

  async saves() {
    return (await this.calls('goSaveSettings')).map((args) => args[0]);
  }

  async lastSave() {
    const saves = await this.saves();
    assert.ok(saves.length > 0, 'no settings were saved');
    return saves.at(-1);
  }

  async script(name, result) {
    await this.page.evaluate(([n, r]) => { window.__bridge.results[n] = r; }, [name, result]);
  }

  async release(name) {
    return this.page.evaluate((n) => window.__bridge.release(n), name);
  }

  async tick(ms) {
    await this.page.clock.runFor(ms);
  }

  // Lets pending promise callbacks of the page run.
  async settle() {
    await this.page.evaluate(() => new Promise((r) => queueMicrotask(() => queueMicrotask(r))));
    await this.page.evaluate(() => 0);
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  visible(selector) {
    return this.page.locator(selector).isVisible();
  }

  // Into build/page-artifacts/; the whole page, or only the window's view for overlays.
  async screenshot(name, { fullPage = true } = {}) {
    await mkdir(artifactsDir, { recursive: true });
    await this.page.screenshot({ path: join(artifactsDir, name), fullPage });
  }

  // Ends the test: the page made no request, threw nothing, used the bridge as declared
  // and sent only complete settings records.
  async close() {
    try {
      const b = await this.page.evaluate(() => ({ misuse: window.__bridge.misuse, events: window.__bridge.events }));
      assert.deepEqual(this.external, [], 'the page requested outside resources');
      assert.deepEqual(this.errors, [], 'the page reported errors');
      assert.deepEqual(b.misuse, [], 'bridge functions were called with the wrong argument count');
      const forbidden = b.events.filter((e) => e.type === 'call' && notForThePage.includes(e.name));
      assert.deepEqual(forbidden, [], 'the page called a function meant for tools');
      for (const e of b.events) {
        if (e.type === 'call' && e.name === 'goSaveSettings') assertSettingsRecord(e.args[0]);
      }
    } finally {
      await this.context.close();
    }
  }
}

// A saved record must keep every key with its JSON type: the program drops a value of the
// wrong type without a word (a fractional maxAttempts would read as "unlimited").
export function assertSettingsRecord(record) {
  const reference = settings();
  assert.deepEqual(Object.keys(record).sort(), Object.keys(reference).sort(), 'settings keys');
  for (const [key, value] of Object.entries(reference)) {
    const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
    assert.equal(kind(record[key]), kind(value), `type of ${key}`);
  }
  assert.ok(Number.isInteger(record.maxAttempts), 'maxAttempts is an integer');
  assert.ok(Number.isInteger(record.configVersion), 'configVersion is an integer');
  assert.ok(record.detectRules === 1 || record.detectRules === 2, 'detectRules is 1 or 2');
  for (const key of ['intervalSec', 'noProgressTimeout', 'ringTimeoutSec', 'silenceDb', 'tonalRatio', 'voiceMinSec', 'fpThreshold']) {
    assert.ok(Number.isFinite(record[key]), `${key} is a finite number`);
  }
}

// One browser per test file; each test gets its own context and page. `withPage` closes the
// page after the body and runs the end-of-test checks only when the body passed.
export function useBrowser() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return async function withPage(options, body) {
    const ui = await openPage(browser, options);
    let passed = false;
    try {
      await body(ui);
      passed = true;
    } finally {
      if (passed) await ui.close();
      else await ui.context.close().catch(() => {});
    }
  };
}
