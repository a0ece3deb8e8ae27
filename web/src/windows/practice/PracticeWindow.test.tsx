import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { Avatar } from './Avatar';
import { GLYPH_CANDIDATES, pickGlyphs } from './glyphRamp';
import type { HeadAvatarProps } from './HeadAvatar';
import { blinkAt, cssColour, luma, SpeedWatch, targetPose } from './headPose';
import { captionTail, clampDuration, PracticeWindow } from './PracticeWindow';

let bridge: FakeBridge;

const sheet = { overview: 'Know this', likelyQuestions: ['Why?'], questionsToAsk: [], stories: [], watchOuts: [] };

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge('practice')
    .on('get_listen_context', () => null)
    .on('get_ask_document_context', () => null)
    .on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }))
    .on('get_microphone_status', () => 'granted')
    .on('request_microphone_access', () => true)
    .on('research_company', () => ({ contextText: 'Acme builds rockets', sources: [] }))
    .on('practice_prep_sheet', () => sheet)
    .on('start_practice_voice', () => {
      throw 'practice_invalid_instructions';
    });
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const settle = () => act(() => flush(20));

async function mount() {
  const view = render(<PracticeWindow />);
  await settle();
  const q = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
  const type = (selector: string, value: string) => fireEvent.change(q(selector)!, { target: { value } });
  const press = async (selector: string) => {
    fireEvent.click(q(selector)!);
    await settle();
  };
  return { view, q, type, press };
}

const startCalls = () => bridge.calls.filter((c) => c.cmd === 'start_practice_voice');
const researchCalls = () => bridge.calls.filter((c) => c.cmd === 'research_company');

describe('Practice setup', () => {
  it('preselects a meeting of 10 minutes when the listen context is a meeting', async () => {
    bridge.on('get_listen_context', () => ({ mode: 'meeting', description: 'Budget talk' }));
    const { q, type, press } = await mount();
    expect(q('[data-action=practice-kind-meeting]')!.getAttribute('aria-pressed')).toBe('true');
    // Situation "tech" hides the company; "demo" shows company and link, never the interview target.
    expect(q('[data-field=practice-company]')).toBeNull();
    await press('[data-action=practice-situation-demo]');
    expect(q('[data-field=practice-company]')).not.toBeNull();
    expect(q('[data-field=practice-link]')).not.toBeNull();
    expect(q('[data-field=practice-target]')).toBeNull();
    type('[data-field=practice-objective]', 'Land a trial');
    await press('[data-action=practice-continue]');
    expect(q('[data-step="2"]')).not.toBeNull();
    expect([...document.querySelectorAll('[aria-pressed=true]')].map((b) => b.textContent)).toContain('10 min');
  });

  it('lets a job link alone continue an interview, as its target', async () => {
    const { q, type, press } = await mount();
    expect((q('[data-action=practice-continue]') as HTMLButtonElement).disabled).toBe(true);
    type('[data-field=practice-link]', 'https://jobs.example/42');
    expect((q('[data-action=practice-continue]') as HTMLButtonElement).disabled).toBe(false);
    await press('[data-action=practice-continue]');
    await press('[data-action=practice-start]');
    await settle();
    expect(startCalls()).toHaveLength(1);
    expect(String(startCalls()[0]!.args.instructions)).toContain('Role or objective: https://jobs.example/42\n');
    // The refused instructions come back as the setup's failure.
    expect(q('[data-field=practice-failure]')?.textContent).toBe('The voice session failed. Please try again.');
  });

  it.each([
    ['0', 1],
    ['90', 45],
    ['abc', 20],
    ['', 20],
    ['7.6', 8],
  ])('a custom duration of %j becomes %i', (text, minutes) => {
    expect(clampDuration(text)).toBe(minutes);
  });

  it('cuts the live caption after a space in its last 150 units', () => {
    expect(captionTail('short')).toBe('short');
    expect(captionTail('a'.repeat(100) + ' ' + 'b'.repeat(100))).toBe('…' + 'b'.repeat(100));
    expect(captionTail('c'.repeat(200))).toBe('…' + 'c'.repeat(150));
  });

  it('reuses the research of the brief\'s "Practice now" for the same company, link and target', async () => {
    const { q, type, press } = await mount();
    type('[data-field=practice-company]', 'Acme');
    type('[data-field=practice-target]', 'Engineer');
    await press('[data-action=practice-prep]');
    expect(q('[data-view=practice-prep][data-state=ready]')).not.toBeNull();
    expect(researchCalls()).toHaveLength(1);
    await press('[data-action=practice-prep-start]');
    expect(q('[data-step="2"]')).not.toBeNull();
    await press('[data-action=practice-start]');
    await settle();
    expect(researchCalls()).toHaveLength(1);
    expect(String(startCalls()[0]!.args.instructions)).toContain('<company_research>\nAcme builds rockets\n</company_research>');
  });

  it('drops the research and starts nothing when closed during it', async () => {
    let finish: (value: unknown) => void = () => undefined;
    bridge.on('research_company', () => new Promise((done) => (finish = done)));
    const { q, type, press } = await mount();
    type('[data-field=practice-company]', 'Acme');
    await press('[data-action=practice-continue]');
    await press('[data-action=practice-start]');
    expect(q('[data-view=practice-gathering]')).not.toBeNull();
    await press('[data-action=practice-close]');
    expect(bridge.commands()).toContain('close_practice_window');
    finish({ contextText: 'late', sources: [] });
    await settle();
    expect(startCalls()).toHaveLength(0);
    expect(q('[data-step="1"]')).not.toBeNull();
  });

  it('closes on Escape', async () => {
    await mount();
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(bridge.commands()).toContain('close_practice_window');
  });
});

describe('Avatar', () => {
  it.each(['software', 'model', 'slow'] as const)('shows the logo for %s, and the retry mounts the head again', async (reason) => {
    const mounts = vi.fn();
    function FailingHead({ onFail }: HeadAvatarProps) {
      useEffect(() => {
        mounts();
        onFail?.(reason);
      }, [onFail]);
      return null;
    }
    const level = { current: 0 };
    const { container } = render(
      <Avatar state="idle" level={level} anchor={0.5} active dim={false} retryLabel="Try showing the face again" head={FailingHead} />,
    );
    await settle();
    const avatar = container.querySelector('[data-view=practice-avatar]') as HTMLElement;
    expect(avatar.dataset.avatar).toBe('logo');
    expect(avatar.dataset.reason).toBe(reason);
    fireEvent.click(container.querySelector('[data-action=practice-retry-face]')!);
    await settle();
    expect(mounts).toHaveBeenCalledTimes(2);
  });
});

describe('glyphs and the head pose', () => {
  it('picks 28 distinct glyphs of rising ink', () => {
    const inks = GLYPH_CANDIDATES.map((_, i) => (i % 7) / 10 + i / 1000);
    const picked = pickGlyphs(inks);
    expect(picked).toHaveLength(28);
    expect(new Set(picked).size).toBe(28);
    expect(picked[0]).toBe(' ');
    // Equal inks: the earlier candidate wins.
    expect(pickGlyphs(GLYPH_CANDIDATES.map(() => 0)).slice(0, 3)).toEqual([' ', '.', '`']);
  });

  it('watches the speed: "safe" after a slow mean, then failing', () => {
    const watch = new SpeedWatch();
    for (let i = 0; i < 90; i++) expect(watch.frame(30)).toBe(true);
    expect(watch.mode).toBe('safe');
    for (let i = 0; i < 89; i++) watch.frame(80);
    expect(watch.frame(300)).toBe(true);
    expect(watch.frame(80)).toBe(false);
  });

  it('moves the mouth with the voice and blinks for 140 ms', () => {
    expect(targetPose('speaking', 1, 1).mouth).toBe(1);
    expect(targetPose('listening', 1, 1).mouth).toBe(0);
    expect(blinkAt(4.6 + 0.07, 4.6)).toBeCloseTo(1, 5);
    expect(blinkAt(4.6 + 0.2, 4.6)).toBe(0);
    expect(luma(cssColour('rgb(20, 20, 20)')!)).toBeLessThan(0.5);
  });
});
