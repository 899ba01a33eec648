// The live listeners (chat messages, notifications) belong to the notifications code; the shell
// only starts and stops them and reports window focus. That code installs itself here.
import type { User } from '../foundation/operations.ts';

export interface ShellListeners {
  start(user: User): void;
  stop(): void;
  focusChanged(focused: boolean): void;
}

let installed: ShellListeners | undefined;

export function useListeners(listeners: ShellListeners): void {
  installed = listeners;
}

export function startListeners(user: User | null): void {
  installed?.stop();
  if (user) installed?.start(user);
}

export function stopListeners(): void {
  installed?.stop();
}

export function windowFocusChanged(focused: boolean): void {
  installed?.focusChanged(focused);
}
