#!/usr/bin/env bash
# A page of the app captures the microphone itself through WebKit's media
# stream, as the Practice window does: with a private sound server whose
# default source is a 440 Hz tone, the page gets an audio stream named after
# that source, the device list with its label, and non-silent blocks from the
# "pcm-chunk-processor" worklet; a 24 kHz audio context runs; a camera
# request is refused. Usage: practice_microphone_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/practice_microphone"
e2e_start_display
e2e_start_pulseaudio
pactl load-module module-sine-source source_name=vorn_tone frequency=440 >/dev/null || fail "no tone source"
pactl set-default-source vorn_tone
tone_label=$(pactl --format=json list sources 2>/dev/null | jq -r '.[] | select(.name == "vorn_tone") | .description') ||
  tone_label=
e2e_seed_tutorial_done
export VORN_DEV_AUTH_TOKEN=practice-mic-token
e2e_start_app "$vorn" practice_microphone
wait_page main 'return document.readyState === "complete" && !!window.__VORN__' 60 || fail "main never loaded"

answer=$(page_value main '
  const stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true } });
  const label = stream.getAudioTracks()[0].label;
  const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "audioinput");
  let video = "granted";
  try {
    const v = await navigator.mediaDevices.getUserMedia({ video: true });
    v.getTracks().forEach((t) => t.stop());
  } catch (e) { video = e.name; }
  const at24k = new AudioContext({ sampleRate: 24000 });
  const rate24k = at24k.sampleRate;
  await at24k.close();
  const context = new AudioContext();
  const source = `class P extends AudioWorkletProcessor {
    constructor() { super(); this.b = new Float32Array(4096); this.n = 0; }
    process(inputs) { const c = inputs[0] && inputs[0][0]; if (c) { for (const s of c) { this.b[this.n++] = s;
      if (this.n === 4096) { this.port.postMessage(this.b.slice(0)); this.n = 0; } } } return true; } }
    registerProcessor("pcm-chunk-processor", P);`;
  await context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: "application/javascript" })));
  const node = new AudioWorkletNode(context, "pcm-chunk-processor");
  const rmsOf = (b) => Math.sqrt(b.reduce((sum, s) => sum + s * s, 0) / b.length);
  // Waits for the first block that carries the tone: a busy machine may hand
  // over silent blocks first. Past the deadline the loudest block seen is kept.
  let last = null;
  await new Promise((done) => {
    const limit = setTimeout(done, 60000);
    node.port.onmessage = (e) => {
      if (!last || rmsOf(e.data) > rmsOf(last)) last = e.data;
      if (rmsOf(e.data) > 0.01) { clearTimeout(limit); done(); }
    };
    context.createMediaStreamSource(stream).connect(node);
  });
  if (!last) throw new Error("no blocks");
  const rms = rmsOf(last);
  const out = { muted: stream.getAudioTracks()[0].muted, state: context.state, label, inputs: inputs.map((d) => d.label), video, rate24k, blockLength: last.length,
    resampled: Math.round((last.length * 24000) / context.sampleRate), rms };
  stream.getTracks().forEach((t) => t.stop());
  await context.close();
  return out;
') || fail "the page could not capture the microphone"
echo "$answer"
jq -e '.label | length > 0' <<<"$answer" >/dev/null || fail "the audio track has no label"
if [[ -n "$tone_label" ]]; then
  jq -e --arg l "$tone_label" '.label == $l' <<<"$answer" >/dev/null || fail "the track is not the tone source ($tone_label)"
  jq -e --arg l "$tone_label" '.inputs | index($l) != null' <<<"$answer" >/dev/null || fail "the device list lacks the tone source"
fi
jq -e '.video != "granted"' <<<"$answer" >/dev/null || fail "a camera request was granted"
jq -e '.rate24k == 24000 and .blockLength == 4096' <<<"$answer" >/dev/null || fail "no 24 kHz context or wrong blocks"
jq -e '.rms > 0.01' <<<"$answer" >/dev/null || fail "the captured blocks are silent"
e2e_stop_app
