// Unread counts the sidebar shows on the messages item and the bell. The notifications code
// reports them (the same numbers the tray badge gets); the shell only displays them.
class UnreadCounts {
  messages = $state(0);
  notifications = $state(0);

  set(messages: number, notifications: number): void {
    this.messages = messages;
    this.notifications = notifications;
  }
}

export const unreadCounts = new UnreadCounts();
