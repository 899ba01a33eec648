// Dialogs that other parts of the app own (group creation, post creation, notifications).
// The shell only asks for them by name; until an owner registers, the request does nothing.
const openers = new Map<string, () => void>();

export function registerDialog(name: 'createGroup' | 'createPost' | 'notifications', open: () => void): () => void {
  openers.set(name, open);
  return () => void openers.delete(name);
}

/** Whether an owner offers the dialog; the shell hides entries that would open nothing. */
export function hasDialog(name: string): boolean {
  return openers.has(name);
}

export function openDialog(name: string): void {
  openers.get(name)?.();
}
