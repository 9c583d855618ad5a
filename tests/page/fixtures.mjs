// Records as the program sends them: a settings record with every key, and a status record.

const unrecorded = () => ({
  set: false, x: 0, y: 0, absX: 0, absY: 0, winTitle: '', process: '', color: 0,
  useUia: false, uiaName: '', uiaId: '', uiaType: '',
});

const endCallElement = () => ({
  ...unrecorded(), process: 'PhoneExperienceHost.exe', useUia: true,
  uiaName: '通話終了', uiaId: 'EndCallButton', uiaType: 'Button',
});

export function settings(overrides = {}) {
  return {
    configVersion: 3,
    number: '',
    presets: Array.from({ length: 10 }, () => ({ name: '', number: '' })),
    minimizePhoneLink: true,
    minimizeCallWin: true,
    autoStartPhoneLink: true,
    dialMethod: 'auto',
    uriTemplate: 'tel:{number}',
    uriConfirmClick: true,
    processName: 'PhoneExperienceHost.exe',
    windowTitle: 'スマートフォン連携',
    numberPos: unrecorded(),
    callBtnPos: unrecorded(),
    clearBefore: true,
    typeNumber: false,
    hangupMethod: 'click',
    hangupPos: endCallElement(),
    hangupKey: '',
    restoreCursor: true,
    intervalSec: 1,
    noProgressTimeout: 15,
    ringTimeoutSec: 0,
    maxAttempts: 0,
    callEndPixelCheck: true,
    alertSound: true,
    repeatAlert: false,
    historyDays: 90,
    audioDeviceId: '',
    silenceDb: -50,
    tonalRatio: 0.55,
    voiceMinSec: 1,
    fpThreshold: 0.8,
    voiceBeforeRing: true,
    longToneRedial: true,
    detectRules: 2,
    fingerprints: [],
    ...overrides,
  };
}

export function point(fields) {
  return { ...unrecorded(), ...fields };
}

export function presets(entries) {
  const list = entries.map(([name, number]) => ({ name, number }));
  while (list.length < 10) list.push({ name: '', number: '' });
  return list;
}

// frames: how many 20 ms frames the announcement holds.
export function fingerprint(name, frames) {
  return { name, frames: Array.from({ length: frames }, () => new Array(16).fill(0.5)) };
}

export function status({ engine = {}, audio = {}, ...rest } = {}) {
  return {
    engine: {
      running: false, phase: '待機中', reason: '', attempt: 0, elapsed: 0,
      connected: false, counts: {}, hasLast: false, scheduledAt: '', ...engine,
    },
    audio: {
      levelDb: 0, peakHz: 0, kind: '', ringCount: 0, busy: false, longTone: false,
      voiceSec: 0, voiceDetected: false, voiceBeforeRing: false, lastToneOn: 0,
      lastToneOff: 0, fpName: '', fpScore: 0, elapsedSec: 0, activeSec: 0, ...audio,
    },
    audioOk: true,
    audioErr: '',
    audioName: 'スピーカー (Realtek High Definition Audio)',
    window: 'スマートフォン連携',
    uiaOn: true,
    uiaLang: 'FullLanguage',
    uiaErr: '',
    ...rest,
  };
}
