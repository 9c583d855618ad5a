// A scripted stand-in for the program's side of the page bridge. `installFakeBridge` is
// serialised into the page before the page's own script runs, so it may use nothing from
// this module's scope.

// Every page-callable function with the number of arguments the program declares for it.
export const bridgeArity = {
  goGetConfig: 0,
  goGetLogs: 0,
  goVersion: 0,
  goSaveSettings: 1,
  goStart: 0,
  goStop: 0,
  goRecord: 1,
  goClearPoint: 1,
  goTestDial: 0,
  goTestHangup: 0,
  goListDevices: 0,
  goRegisterLast: 1,
  goRegisterLive: 1,
  goDeleteFingerprint: 1,
  goOpenFolder: 0,
  goOpenPhoneLink: 0,
  goUIAList: 0,
  goUseUIA: 2,
  goPLCheck: 0,
  goPreparePhoneLink: 0,
  goShowPhoneLink: 0,
  goUIATest: 0,
  goDismissAlert: 0,
  goOpenManual: 0,
  goSchedule: 1,
  goCancelSchedule: 0,
  goHistory: 1,
  goExportHistory: 1,
  goPageReady: 1,
  goSelfCheck: 0,
};

// The page never asks for these.
export const notForThePage = ['goUIATest'];

// setup: { arity, config, logs, devices, uiaList, plState, results, storedAs }
// results[name] scripts one function: { value } resolves with it, { error } rejects with the
// text (as the program does), { hold: true } keeps the call pending until release(name).
export function installFakeBridge(setup) {
  const copy = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const b = {
    config: setup.config,
    logs: setup.logs ?? null,
    devices: setup.devices ?? [],
    uiaList: setup.uiaList ?? { ok: true, windows: [], items: [] },
    plState: setup.plState ?? {},
    results: setup.results ?? {},
    events: [],
    misuse: [],
    held: {},
  };
  const answers = {
    goGetConfig: () => b.config,
    // The program stores what it was sent, repaired where a value is out of range: `storedAs`
    // names the fields a test wants repaired and what they become.
    goSaveSettings: (c) => {
      b.config = { ...c, ...(setup.storedAs ?? {}) };
      return null;
    },
    goGetLogs: () => (b.logs && b.logs.length ? b.logs : null),
    goVersion: () => '1.3.0',
    goListDevices: () => b.devices,
    goUIAList: () => b.uiaList,
    goPLCheck: () => b.plState,
    goUIATest: () => ({ ok: true, windows: [] }),
  };
  b.release = (name) => {
    const waiting = b.held[name] || [];
    b.held[name] = [];
    for (const settle of waiting) settle();
    return waiting.length;
  };
  window.__bridge = b;

  for (const [name, count] of Object.entries(setup.arity)) {
    window[name] = (...args) => {
      b.events.push({ type: 'call', name, args: copy(args) });
      if (args.length !== count) {
        b.misuse.push(name + ' called with ' + args.length + ' arguments');
        return Promise.reject('引数の数が違います');
      }
      const script = b.results[name];
      const outcome = () => {
        if (script && 'error' in script) {
          b.events.push({ type: 'fail', name });
          return { error: script.error };
        }
        const value = script && 'value' in script ? script.value : answers[name] ? answers[name](...args) : null;
        b.events.push({ type: 'done', name });
        return { value: copy(value) };
      };
      return new Promise((resolve, reject) => {
        const settle = () => {
          const o = outcome();
          if ('error' in o) reject(o.error);
          else resolve(o.value);
        };
        if (script && script.hold) (b.held[name] = b.held[name] || []).push(settle);
        else queueMicrotask(settle);
      });
    };
  }
}
