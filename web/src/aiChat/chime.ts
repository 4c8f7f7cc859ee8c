// The answer chime: two short sine tones, played only while the audio output runs.

let context: AudioContext | null | undefined;

function audioContext(): AudioContext | null {
  if (context !== undefined) return context;
  try {
    const Context = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    context = Context ? new Context() : null;
  } catch {
    context = null;
  }
  return context;
}

/** Resumes the audio output (from a user gesture, so that a later chime may play). */
export function resumeAnswerAudio(): void {
  try {
    const audio = audioContext();
    if (audio && audio.state !== 'running') void audio.resume().catch(() => undefined);
  } catch {
    // no audio output
  }
}

function tone(audio: AudioContext, frequency: number, start: number): void {
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = 'sine';
  oscillator.frequency.value = frequency;
  gain.gain.setValueAtTime(0.0001, start);
  gain.gain.exponentialRampToValueAtTime(0.07, start + 0.015);
  gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.28);
  oscillator.connect(gain);
  gain.connect(audio.destination);
  oscillator.start(start);
  oscillator.stop(start + 0.3);
}

export function playAnswerChime(): void {
  try {
    const audio = audioContext();
    if (!audio || audio.state !== 'running') return;
    const start = audio.currentTime + 0.01;
    tone(audio, 880, start);
    tone(audio, 1318.5, start + 0.11);
  } catch {
    // a failing audio output never matters
  }
}
