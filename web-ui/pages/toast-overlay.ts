import { mount } from 'svelte';
import { hideOverlay, listenForToasts, openChat } from '../overlay/host-events.ts';
import ToastOverlay from '../overlay/ToastOverlay.svelte';
import { languageStore } from '../shell/phrasebook.ts';

languageStore.initialize();
const target = document.getElementById('app');
if (target) mount(ToastOverlay, { target, props: { listen: listenForToasts, hide: hideOverlay, open: openChat } });
else console.error('Failed to find overlay mount target');
