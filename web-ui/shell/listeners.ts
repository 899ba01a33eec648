// Live listeners (chat messages, notifications, each feature's streams) belong to the code that
// owns them; the shell only starts and stops them at sign-in and sign-out and reports window
// focus. Any number of owners install themselves here.
import type { User } from '../foundation/operations.ts';
import { resetSocialStream } from '../foundation/social-stream.ts';
import { resumeStreams } from '../foundation/stream-support.ts';

export interface ShellListeners {
  start(user: User): void;
  stop(): void;
  focusChanged?(focused: boolean): void;
}

const installed: ShellListeners[] = [];

/**
 * Listeners that hold one subscription while someone is signed in: `subscribe` takes it and returns
 * how to give it back. Stopping gives back only that one, on the stream it was taken on: streams
 * count subscribers, and the shell stops every owner before it starts them, so an unmatched
 * unsubscribe would cut another owner's subscription.
 */
export function subscriptionListener(subscribe: (user: User) => () => void): ShellListeners {
  let giveBack: (() => void) | undefined;
  return {
    start(user) {
      giveBack?.();
      giveBack = subscribe(user);
    },
    stop() {
      giveBack?.();
      giveBack = undefined;
    },
  };
}

/** Adds an owner's listeners; returns the function that takes them out again. */
export function useListeners(listeners: ShellListeners): () => void {
  installed.push(listeners);
  return () => {
    const at = installed.indexOf(listeners);
    if (at >= 0) installed.splice(at, 1);
  };
}

// One owner's failure must not keep the others from starting or stopping.
function each(action: (listeners: ShellListeners) => void, failure: string): void {
  for (const listeners of [...installed]) {
    try {
      action(listeners);
    } catch (err) {
      console.error(failure, err);
    }
  }
}

export function startListeners(user: User | null): void {
  stopListeners();
  if (!user) return;
  // A new session may succeed where the last one's sockets gave up.
  resumeStreams();
  each((listeners) => listeners.start(user), 'Failed to start listeners:');
}

export function stopListeners(): void {
  each((listeners) => listeners.stop(), 'Failed to stop listeners:');
  // The social stream authenticated as the session that just ended; owners subscribe again on start.
  resetSocialStream();
}

export function windowFocusChanged(focused: boolean): void {
  each((listeners) => listeners.focusChanged?.(focused), 'Failed to report window focus:');
}
