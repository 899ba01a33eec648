// The expiring toast stack lives with the shared services; the chat toasts and the overlay use it from here.
export { MAX_TOASTS, TOAST_LIFETIME_MS, ToastList } from '../shared/toast-list.svelte.ts';
