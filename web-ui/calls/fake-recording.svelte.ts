// A stand-in for the chat's recorder in component tests: starts at once and yields a 2 s clip.
import type { Clip } from '../messaging/clips/clip-upload.ts';

export class Recording {
  state = $state<'idle' | 'starting' | 'recording'>('idle');
  seconds = $state(2);
  level = $state(0.5);
  error = $state<string | undefined>();

  async start(): Promise<boolean> {
    this.state = 'recording';
    return Promise.resolve(true);
  }

  async stop(): Promise<Clip | undefined> {
    this.state = 'idle';
    return Promise.resolve({ blob: new Blob(['opus'], { type: 'audio/webm' }), mediaType: 'audio', seconds: 2, samples: [0.2, 0.4] });
  }

  cancel(): void {
    this.state = 'idle';
  }
}
