// The Practice window's setup: its fields, the listen context and documents
// loaded at open, the microphones, and what the fields make of the request.

import { useCallback, useEffect, useState } from 'react';
import { isSupportedLanguage } from '../../i18n/i18n';
import { log } from '../../shell/frontendLog';
import { PracticeService } from '../../shell/services/practice';
import { MEETING_SITUATIONS, type MeetingSituation, type PracticeKind } from './instructions';
import type { PrepInputs } from './PracticeViews';

export const HEADPHONES_KEY = 'vorn.practice.headphones';
export const MIC_DEVICE_KEY = 'vorn.practice.micDevice';

export function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A preference only.
  }
}

interface Loaded {
  description: string;
  interviewDocs: string | null;
  meetingDocs: string | null;
}

export function usePracticeSetup(uiLanguage: string) {
  const [kind, setKindRaw] = useState<PracticeKind>('interview');
  const [situation, setSituation] = useState<MeetingSituation>('tech');
  const [counterpart, setCounterpart] = useState('');
  const [objective, setObjective] = useState('');
  const [company, setCompany] = useState('');
  const [link, setLink] = useState('');
  const [target, setTarget] = useState('');
  const [details, setDetails] = useState('');
  const [depth, setDepth] = useState<1 | 2 | 3>(2);
  const [ownQuestions, setOwnQuestions] = useState('');
  const [duration, setDuration] = useState(20);
  const [customDuration, setCustomDuration] = useState<string | null>(null);
  const [language, setLanguage] = useState<string>(isSupportedLanguage(uiLanguage) ? uiLanguage : 'en');
  const [micDevice, setMicDevice] = useState(() => readStorage(MIC_DEVICE_KEY) ?? '');
  const [headphones, setHeadphones] = useState(() => readStorage(HEADPHONES_KEY) === 'true');
  const [step, setStep] = useState<1 | 2>(1);
  const [devices, setDevices] = useState<{ id: string; label: string }[]>([]);
  const [loaded, setLoaded] = useState<Loaded>({ description: '', interviewDocs: null, meetingDocs: null });

  const setKind = (next: PracticeKind) => {
    setKindRaw(next);
    setDuration(next === 'meeting' ? 10 : 20);
    setCustomDuration(null);
  };

  // The three loads at open: all or none.
  useEffect(() => {
    let live = true;
    Promise.all([PracticeService.listenContext(), PracticeService.documents(true), PracticeService.documents(false)])
      .then(([context, interviewDocs, meetingDocs]) => {
        if (!live) return;
        setLoaded({ description: (context?.description ?? '').slice(0, 4_000), interviewDocs, meetingDocs });
        setKind(context?.mode === 'meeting' ? 'meeting' : 'interview');
      })
      .catch((error: unknown) => log.warn('practice setup loads failed', { error: String(error) }));
    return () => {
      live = false;
    };
  }, []);

  const readDevices = useCallback(async () => {
    try {
      const all = await navigator.mediaDevices.enumerateDevices();
      setDevices(all.filter((d) => d.kind === 'audioinput' && d.deviceId && d.label).map((d) => ({ id: d.deviceId, label: d.label })));
    } catch {
      setDevices([]);
    }
  }, []);
  useEffect(() => {
    const media = navigator.mediaDevices;
    if (!media?.addEventListener) return;
    media.addEventListener('devicechange', readDevices);
    return () => media.removeEventListener('devicechange', readDevices);
  }, [readDevices]);

  // ---- derived ----
  const documents = kind === 'meeting' ? loaded.meetingDocs : loaded.interviewDocs;
  const companyShown = kind === 'interview' || situation === 'demo';
  const companyUsed = companyShown ? company.trim() : '';
  const linkUsed = companyShown ? link.trim() : '';
  const targetUsed = kind === 'meeting' ? objective.trim() : target.trim();
  const researchWanted = !!(companyUsed || linkUsed);
  const canContinue = kind === 'meeting' ? !!targetUsed : !!(targetUsed || companyUsed || linkUsed);
  const cacheKey = [companyUsed, linkUsed, targetUsed].join('|');
  const context = [loaded.description.trim(), details.trim()].filter(Boolean).join('\n\n');

  const prepInputs = (): PrepInputs => {
    const scene = MEETING_SITUATIONS[situation];
    const meetingLine =
      kind === 'meeting' ? 'Meeting: ' + scene.scene + '. Other side: ' + (counterpart.trim() || scene.counterpart) + '.' : '';
    const joined = [meetingLine, loaded.description.trim(), details.trim()].filter(Boolean).join('\n\n');
    return { kind, language, target: targetUsed, company: companyUsed, jobLink: linkUsed, context: joined || null, documents };
  };

  return {
    kind,
    situation,
    setSituation,
    counterpart,
    setCounterpart,
    objective,
    setObjective,
    company,
    setCompany,
    link,
    setLink,
    target,
    setTarget,
    details,
    setDetails,
    depth,
    setDepth,
    ownQuestions,
    setOwnQuestions,
    duration,
    setDuration,
    customDuration,
    setCustomDuration,
    language,
    setLanguage,
    micDevice,
    setMicDevice,
    headphones,
    setHeadphones,
    step,
    setStep,
    devices,
    loaded,
    setKind,
    readDevices,
    documents,
    companyShown,
    companyUsed,
    linkUsed,
    targetUsed,
    researchWanted,
    canContinue,
    cacheKey,
    context,
    prepInputs,
  };
}
