// A chat popped out of the main window opens the page at "/messages/<chatId>?mode=popout": that
// window shows only the chat, and keeps its own path instead of the main window's.

/** The chat path a popped-out window shows, or undefined for the main window. */
export function popoutChatPath(location: Pick<Location, 'pathname' | 'search'>): string | undefined {
  if (new URLSearchParams(location.search).get('mode') !== 'popout') return undefined;
  return /^\/messages\/\d+$/.test(location.pathname) ? location.pathname : undefined;
}

/** Whether this page is a popped-out chat. */
export function isPopout(): boolean {
  return typeof location !== 'undefined' && popoutChatPath(location) !== undefined;
}

/** The browser's way to pop a chat out: a 400 × 600 window near the right edge of this one. */
export function popOutInBrowser(chatId: string): void {
  const left = window.screenX + window.outerWidth - 420;
  const top = window.screenY + 100;
  window.open(
    `/messages/${chatId}?mode=popout`,
    `chat_${chatId}`,
    `width=400,height=600,left=${left},top=${top},resizable=yes,scrollbars=no,toolbar=no,menubar=no,location=no,status=no`,
  );
}
