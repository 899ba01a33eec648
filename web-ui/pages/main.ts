import { mount } from 'svelte';
import DesktopApp from '../shell/DesktopApp.svelte';

mount(DesktopApp, { target: document.getElementById('app')! });
