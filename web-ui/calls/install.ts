// Voice and video calls have no page of their own: the call view opens over the current one,
// from a chat. Its listeners and key bindings register here as they land.
export function installCalls(): void {}
