// Hands the sign-in pieces to the app shell: the real auth store, the host-backed account
// switcher for the profile popover, and the sign-in view on the "/login" route.
import type { AccountListLike } from '../shell/auth-seam.ts';
import { useAuthStore } from '../shell/auth-seam.ts';
import { navigation } from '../shell/navigation.svelte.ts';
import { registerView } from '../shell/views.ts';
import { sortAccountsByRecent } from './account-rules.ts';
import { authStore } from './auth-store.svelte.ts';
import { getSessionId } from '../foundation/transport.ts';

export const accountSwitcher: AccountListLike = {
  get accounts() {
    return sortAccountsByRecent(authStore.accounts);
  },
  get activeAccountId() {
    return authStore.activeAccountId;
  },
  load: () => authStore.refreshAccounts(),
  // The caller reloads with the new session so nothing of the previous user stays in memory.
  switchTo: async (userId) => ((await authStore.switchTo(userId)) ? getSessionId() || null : null),
  addAccount: () => {
    // Inside the app: a page load of a sign-in address would leave the desktop app's own page.
    void authStore.addAccount();
    navigation.show('/login');
  },
};

export function installSignIn(): void {
  useAuthStore(authStore, accountSwitcher);
  registerView('login', { load: () => import('./SignInView.svelte') });
}
