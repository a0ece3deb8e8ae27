// @vitest-environment node
// The voice session against the real local test services over a real
// WebSocket, with a scripted PCM source in place of the microphone.
import { WebSocket } from 'undici';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { VoicePlayer } from './audioPlayer';
import type { PracticeBrief } from './instructions';
import { sessionUpdate, VoiceSession, type SocketLike, type VoiceDeps } from './voiceSession';

// Node's modules, loaded by name so the page's type set needs no Node types.
interface Child {
  stdin: { end(): void } | null;
  stdout: unknown;
  kill(): void;
}
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ name); // eslint-disable-line @typescript-eslint/no-explicit-any
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const servicesPath =
  env.VORN_TEST_SERVICES ?? new URL('../../../../build/bin/vorn-test-services', import.meta.url).pathname;
const available: boolean = (await nodeModule('node:fs')).existsSync(servicesPath);

let services: Child | null = null;
let base = '';

beforeAll(async () => {
  if (!available) return;
  const { spawn } = await nodeModule('node:child_process');
  const { createInterface } = await nodeModule('node:readline');
  const child: Child = spawn(servicesPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  services = child;
  const lines = createInterface({ input: child.stdout });
  base = await new Promise<string>((done) => lines.once('line', done));
});

afterAll(() => {
  services?.stdin?.end();
  services?.kill();
});

const brief: PracticeBrief = {
  kind: 'interview',
  target: 'Backend engineer',
  depth: 2,
  durationMinutes: 5,
  context: '',
  documents: null,
  companyBrief: null,
  language: 'en',
  ownQuestions: [],
};

describe.skipIf(!available)('VoiceSession with the local test services', () => {
  it('plays a scripted practice to the goodbye and ends it as "recruiter"', async () => {
    const tracked: [string, Record<string, unknown>][] = [];
    const instructions: string[] = [];
    const tone = new Int16Array(4_096).map((_, i) => Math.round(8_000 * Math.sin((2 * Math.PI * 440 * i) / 24_000)));
    const deps: VoiceDeps = {
      requestMicrophone: async () => true,
      getToken: async () => 'test-token',
      startVoice: async (token, text) => {
        instructions.push(text);
        const reply = await fetch(base + '/api/ai/openai/realtime-session', {
          method: 'POST',
          headers: { authorization: 'Bearer ' + token, 'content-type': 'application/json' },
          body: JSON.stringify({ model: 'gpt-realtime-2.1-mini', purpose: 'practice', instructions: text }),
        });
        const body = (await reply.json()) as { session: { client_secret: { value: string } }; reservationId: string };
        return { clientSecret: body.session.client_secret.value, reservationId: body.reservationId, model: 'gpt-realtime-2.1-mini' };
      },
      reportUsage: async () => null,
      getUserMedia: async () => ({ getTracks: () => [] }) as unknown as MediaStream,
      openSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as SocketLike,
      createPlayer: () => {
        let pending = 0;
        const player: VoicePlayer = {
          onDrained: null,
          enqueue: () => {
            pending += 1;
            setTimeout(() => {
              pending -= 1;
              if (pending === 0) player.onDrained?.();
            }, 20);
          },
          flush: () => undefined,
          idle: () => pending === 0,
          level: () => 0,
          close: () => undefined,
        };
        return player;
      },
      startCapture: async (_stream, onChunk) => {
        const timer = setInterval(() => onChunk(new Uint8Array(tone.buffer.slice(0))), 50);
        return () => clearInterval(timer);
      },
      track: (name, properties) => tracked.push([name, properties]),
      realtimeOrigin: () => base.replace('http://', 'ws://'),
      now: () => Date.now(),
      requestFrame: (callback) => setTimeout(callback, 16) as unknown as number,
      cancelFrame: (id) => clearTimeout(id),
    };
    const session = new VoiceSession(deps);
    session.start(brief, { headphones: false, micDeviceId: null });
    await new Promise<void>((done, fail) => {
      const limit = setTimeout(() => fail(new Error('the practice did not end: ' + JSON.stringify(session.getSnapshot()))), 20_000);
      const check = () => {
        const { connection } = session.getSnapshot();
        if (connection === 'ended' || connection === 'error') {
          clearTimeout(limit);
          done();
        }
      };
      session.subscribe(check);
    });
    const snapshot = session.getSnapshot();
    expect(snapshot.connection).toBe('ended');
    expect(tracked.find(([name]) => name === 'practice.session_ended')?.[1]).toMatchObject({ endedBy: 'recruiter', questions: 2, answers: 1 });
    expect(snapshot.state.transcript.map((turn) => turn.role + ': ' + turn.text)).toEqual([
      'assistant: Hello, thanks for joining. Tell me about a recent project.',
      'user: I built a search service.',
      'assistant: Thank you, that is all for today. The practice is over.',
    ]);

    const frames = (await (await fetch(base + '/__control/realtime/frames')).json()) as { kind: string; data: string }[];
    const sent = frames.filter((f) => f.kind === 'text').map((f) => JSON.parse(f.data) as Record<string, unknown>);
    expect(sent[0]).toEqual(sessionUpdate(instructions[0]!));
    expect(sent[1]).toEqual({ type: 'response.create' });
    const types = sent.map((m) => m.type);
    expect(types.filter((t) => t === 'input_audio_buffer.append').length).toBeGreaterThanOrEqual(4);
    expect(types).toContain('input_audio_buffer.clear');
  }, 30_000);
});
