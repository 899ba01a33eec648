import { mount } from 'svelte';
import { hideOverlay, listenForToasts, openChat } from '../overlay/host-events.ts';
import ToastOverlay from '../overlay/ToastOverlay.svelte';
import { languageStore } from '../shell/phrasebook.ts';

languageStore.initialize();
mount(ToastOverlay, { target: document.getElementById('app')!, props: { listen: listenForToasts, hide: hideOverlay, open: openChat } });
