// What was typed in a chat and not sent stays in local storage under the chat, so switching chats
// or reloading the page loses nothing.

export const draftKey = (chatId: bigint | string) => `qelt:chatDraft:${chatId}`;

/** Nothing but empty paragraphs and breaks: not worth keeping. */
function isBlank(html: string): boolean {
  return html.replace(/<\/?(p|br)\s*\/?>/gi, '').trim() === '';
}

export function loadDraft(storage: Storage | undefined, chatId: bigint | string): string {
  try {
    return storage?.getItem(draftKey(chatId)) ?? '';
  } catch {
    return '';
  }
}

export function saveDraft(storage: Storage | undefined, chatId: bigint | string, html: string): void {
  try {
    if (isBlank(html)) storage?.removeItem(draftKey(chatId));
    else storage?.setItem(draftKey(chatId), html);
  } catch (err) {
    // A full storage keeps the draft on screen; it is only not kept for later.
    console.error('Failed to keep draft:', err);
  }
}
