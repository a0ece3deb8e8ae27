// The Practice window's run of a session: the research gathered before it
// (once per company, role and link), the brief it starts with, the close, the
// keys (Escape closes, Space pauses), the clock and the research banner.

import { useCallback, useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { log } from '../../shell/frontendLog';
import { PracticeService } from '../../shell/services/practice';
import { WindowsService } from '../../shell/services/windows';
import type { MeetingSituation, PracticeBrief, PracticeKind } from './instructions';
import { parseOwnQuestions } from './instructions';
import type { useVoiceSession } from './useVoiceSession';

type VoiceSession = ReturnType<typeof useVoiceSession>;

/** What the setup holds when a session starts. */
export interface PracticeSetup {
  kind: PracticeKind;
  situation: MeetingSituation;
  counterpart: string;
  depth: 1 | 2 | 3;
  duration: number;
  language: string;
  ownQuestions: string;
  headphones: boolean;
  micDevice: string;
  devices: { id: string; label: string }[];
  documents: string | null;
  context: string;
  companyUsed: string;
  linkUsed: string;
  targetUsed: string;
  researchWanted: boolean;
  cacheKey: string;
}

export function usePracticeRun(voice: VoiceSession, setup: PracticeSetup, onClose: () => void) {
  const {
    kind,
    situation,
    counterpart,
    depth,
    duration,
    language,
    ownQuestions,
    headphones,
    micDevice,
    devices,
    documents,
    context,
    companyUsed,
    linkUsed,
    targetUsed,
    researchWanted,
    cacheKey,
  } = setup;
  const [researching, setResearching] = useState(false);
  const [researchFailed, setResearchFailed] = useState(false);
  const [bannerShown, setBannerShown] = useState(false);
  const [activeBrief, setActiveBrief] = useState<PracticeBrief | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const runToken = useRef(0);
  const researchCache = useRef<{ key: string; text: string } | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const start = async (focus?: { question: string; brief: PracticeBrief }) => {
    const run = ++runToken.current;
    setResearchFailed(false);
    setBannerShown(false);
    if (focus) {
      const brief = { ...focus.brief, focusQuestion: focus.question, durationMinutes: 5 };
      trackSessionStarted(brief, true);
      setActiveBrief(brief);
      voice.start(brief, { headphones, micDeviceId: micDevice || null });
      return;
    }
    let research: string | null = null;
    if (researchWanted) {
      if (researchCache.current?.key === cacheKey) {
        research = researchCache.current.text;
      } else {
        setResearching(true);
        let ok = false;
        try {
          const token = await PracticeService.token();
          if (token) {
            research = (await PracticeService.research(companyUsed, targetUsed, linkUsed, token)).contextText;
            ok = true;
          }
        } catch (error) {
          log.warn('practice research failed', { error: String(error) });
        }
        trackEvent('practice.research_done', { ok });
        if (run === runToken.current) {
          setResearching(false);
          if (!ok) {
            setResearchFailed(true);
            setBannerShown(true);
          }
        }
        if (run !== runToken.current) return;
      }
    }
    const brief: PracticeBrief = {
      kind,
      target: targetUsed || companyUsed || linkUsed,
      ...(kind === 'meeting' ? { meeting: { situation, counterpart: counterpart.trim() } } : {}),
      depth,
      durationMinutes: duration,
      context,
      documents,
      companyBrief: research,
      language,
      ownQuestions: parseOwnQuestions(ownQuestions),
    };
    trackSessionStarted(brief, false);
    setActiveBrief(brief);
    const known = devices.some((d) => d.id === micDevice);
    voice.start(brief, { headphones, micDeviceId: micDevice && known ? micDevice : null });
  };

  const trackSessionStarted = (brief: PracticeBrief, isRetry: boolean) =>
    trackEvent('practice.session_started', {
      kind: brief.kind,
      situation: brief.meeting?.situation ?? null,
      depth: brief.depth,
      durationMin: brief.durationMinutes,
      language: brief.language,
      hasCompany: brief.companyBrief !== null,
      isRetry,
      hasOwnQuestions: brief.ownQuestions.length > 0,
      headphones,
    });

  const close = useCallback(() => {
    runToken.current += 1;
    setResearching(false);
    onCloseRef.current();
    voice.reset();
    PracticeService.close().catch((error: unknown) => log.warn('close practice window failed', { error: String(error) }));
  }, [voice]);

  const live = voice.connection === 'live' || voice.connection === 'reconnecting';
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
        return;
      }
      if (event.key === ' ' && live) {
        const el = event.target as HTMLElement | null;
        if (el && el.closest('input, textarea, button, summary')) return;
        event.preventDefault();
        voice.togglePause();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close, live, voice]);

  useEffect(() => {
    if (!live) return;
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [live]);

  useEffect(() => {
    if (voice.connection !== 'live' || !bannerShown) return;
    const timer = setTimeout(() => setBannerShown(false), 10_000);
    return () => clearTimeout(timer);
  }, [voice.connection, bannerShown]);

  /** Research the preparation brief already gathered, kept for the start that follows it. */
  const rememberResearch = (text: string) => {
    researchCache.current = { key: cacheKey, text };
  };

  return { researching, researchFailed, bannerShown, setBannerShown, activeBrief, now, live, start, close, rememberResearch };
}

/** Whether the practice window is shown; the head stops drawing while it is hidden. */
export function usePracticeVisible(): boolean {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    WindowsService.onWindowVisibilityChanged((change) => {
      if (change.window === 'practice') setVisible(!!change.visible);
    })
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return visible;
}
