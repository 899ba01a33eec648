import { mount } from 'svelte';
import ToastOverlay from '../overlay/ToastOverlay.svelte';

mount(ToastOverlay, { target: document.getElementById('overlay')! });
