// One recording from the microphone (and the camera for video clips): the capture grant, the
// recorder, a one-second counter with the mean level of each second, and releasing everything
// however it ends.
import { getNativeAdapter, hasNativeAdapter } from '../../foundation/native-adapter.ts';
import type { Clip, ClipMediaType } from './clip-upload.ts';
import { meanLevel } from './waveform.ts';

export type RecordingState = 'idle' | 'starting' | 'recording';

const AUDIO_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'];
const VIDEO_TYPES = ['video/webm;codecs=vp9', 'video/webm', 'video/mp4'];
const CHUNK_MS = 250;
const LEVEL_MS = 100;

/** The first container the recorder supports, else none (the browser's default). */
export function recorderType(mediaType: ClipMediaType, supported: (type: string) => boolean): string | undefined {
  return (mediaType === 'audio' ? AUDIO_TYPES : VIDEO_TYPES).find((type) => supported(type));
}

export type RecordingError = 'clipMicDenied' | 'clipNoDevice' | 'clipRecordUnsupported';

/** The phrase for a refused or missing device. */
export function deviceError(err: unknown): RecordingError {
  const name = (err as { name?: string } | null)?.name;
  return name === 'NotFoundError' || name === 'OverconstrainedError' || name === 'NotReadableError' ? 'clipNoDevice' : 'clipMicDenied';
}

export class Recording {
  state = $state<RecordingState>('idle');
  seconds = $state(0);
  /** Live level 0–1 for a meter while recording. */
  level = $state(0);
  error = $state<RecordingError | undefined>();
  /** The camera's stream while a video clip records, for a preview. */
  stream = $state.raw<MediaStream | undefined>();
  /** Stops by itself at this many seconds (hologram clips); 0 for no limit. */
  limit = 0;
  onLimit: () => void = () => {};

  private recorder: MediaRecorder | undefined;
  private chunks: Blob[] = [];
  private samples: number[] = [];
  private secondLevels: number[] = [];
  private audio: AudioContext | undefined;
  private timers: ReturnType<typeof setInterval>[] = [];
  private granted = false;
  private mediaType: ClipMediaType = 'audio';
  private run = 0;

  async start(mediaType: ClipMediaType = 'audio'): Promise<boolean> {
    if (this.state !== 'idle') return false;
    this.state = 'starting';
    this.error = undefined;
    this.mediaType = mediaType;
    const run = ++this.run;
    try {
      if (hasNativeAdapter()) {
        // The host lets the window capture only while a recording the user started is open.
        await getNativeAdapter().beginMediaCapture?.('recording');
        this.granted = true;
        if (run !== this.run) {
          this.release();
          return false;
        }
      }
      const video = mediaType === 'audio' ? false : { facingMode: 'user', width: 640, height: 360 };
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video }).catch((err: unknown) => {
        console.error('Microphone access denied:', err);
        this.error = deviceError(err);
        return undefined;
      });
      if (!stream) {
        this.release();
        return false;
      }
      if (run !== this.run) {
        for (const track of stream.getTracks()) track.stop();
        return false;
      }
      this.stream = stream;
      const type = recorderType(mediaType, (t) => MediaRecorder.isTypeSupported(t));
      const recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
      this.recorder = recorder;
      this.chunks = [];
      this.samples = [];
      this.secondLevels = [];
      recorder.ondataavailable = (event) => {
        if (event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.start(CHUNK_MS);
      this.listen(stream);
      this.seconds = 0;
      this.timers.push(
        setInterval(() => this.tick(), 1000),
        setInterval(() => this.sampleLevel(), LEVEL_MS),
      );
      this.state = 'recording';
      return true;
    } catch (err) {
      // The devices answered but the web view cannot record (no encoder for any container).
      console.error('Failed to start recording:', err);
      this.error = 'clipRecordUnsupported';
      this.release();
      return false;
    }
  }

  /** Stops and hands over the clip, or undefined when nothing was recorded. */
  async stop(): Promise<Clip | undefined> {
    const recorder = this.recorder;
    if (this.state !== 'recording' || !recorder) {
      this.release();
      return undefined;
    }
    const done = new Promise<void>((resolve) => recorder.addEventListener('stop', () => resolve(), { once: true }));
    recorder.stop();
    await done;
    const type = recorder.mimeType || (this.mediaType === 'audio' ? 'audio/webm' : 'video/webm');
    const blob = new Blob(this.chunks, { type });
    const clip: Clip = { blob, mediaType: this.mediaType, seconds: this.seconds, samples: [...this.samples] };
    this.release();
    return blob.size > 0 ? clip : undefined;
  }

  /** Drops whatever was recorded. */
  cancel(): void {
    if (this.recorder && this.recorder.state !== 'inactive') {
      this.recorder.ondataavailable = null;
      this.recorder.stop();
    }
    this.release();
  }

  private tick(): void {
    this.seconds += 1;
    const levels = this.secondLevels.splice(0);
    this.samples.push(levels.length ? levels.reduce((a, b) => a + b, 0) / levels.length : 0);
    if (this.limit > 0 && this.seconds >= this.limit) this.onLimit();
  }

  private analyser: AnalyserNode | undefined;
  private listen(stream: MediaStream): void {
    if (stream.getAudioTracks().length === 0) return;
    try {
      this.audio = new AudioContext();
      const analyser = this.audio.createAnalyser();
      analyser.fftSize = 64;
      // A context made after awaiting the devices may start suspended; levels need it running.
      void this.audio.resume().catch(() => {});
      this.audio.createMediaStreamSource(stream).connect(analyser);
      this.analyser = analyser;
    } catch (err) {
      // Without an audio graph the clip still records; only its waveform stays flat.
      console.error('Failed to analyse recording level:', err);
    }
  }

  private sampleLevel(): void {
    if (!this.analyser) return;
    const bytes = new Uint8Array(this.analyser.fftSize);
    this.analyser.getByteTimeDomainData(bytes);
    // Speech rarely fills the range: scale so a normal voice reaches the upper bars.
    const level = Math.min(1, meanLevel(bytes) * 4);
    this.level = level;
    this.secondLevels.push(level);
  }

  private release(): void {
    this.run += 1;
    for (const timer of this.timers) clearInterval(timer);
    this.timers = [];
    const tracks = this.stream?.getTracks() ?? [];
    this.stream = undefined;
    this.recorder = undefined;
    this.analyser = undefined;
    void this.audio?.close().catch(() => {});
    this.audio = undefined;
    this.level = 0;
    this.state = 'idle';
    const stop = () => tracks.forEach((track) => track.stop());
    if (this.granted) {
      this.granted = false;
      // The grant ends while the tracks still run: the host then stops them itself, and only a running
      // capture stopped that way makes the web view ask again next time instead of answering alone.
      const ending = getNativeAdapter().endMediaCapture?.('recording');
      if (ending) void ending.catch((err: unknown) => console.error('Failed to end media capture:', err)).finally(stop);
      else stop();
    } else stop();
  }
}
