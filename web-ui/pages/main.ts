import { mount } from 'svelte';
import DesktopApp from '../shell/DesktopApp.svelte';

performance.mark('qelt:mount-start');
mount(DesktopApp, { target: document.getElementById('app')! });
