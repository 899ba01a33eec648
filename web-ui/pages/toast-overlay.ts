import { mount } from 'svelte';
import { hideOverlay, listenForToasts, openChat } from '../overlay/host-events.ts';
import ToastOverlay from '../overlay/ToastOverlay.svelte';
import { languageStore } from '../shell/phrasebook.ts';

const target = document.getElementById('app');
if (target) {
  // Mounted once the language's phrases are in, so the first toast is never in the wrong language.
  void languageStore.initialize().then(() => mount(ToastOverlay, { target, props: { listen: listenForToasts, hide: hideOverlay, open: openChat } }));
} else console.error('Failed to find overlay mount target');
