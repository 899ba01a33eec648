import { mount } from 'svelte';
import DesktopApp from '../shell/DesktopApp.svelte';
import { applyHostConfig } from './host-config.ts';

applyHostConfig((window as { __QELT_CONFIG__?: { platformUrl?: string; webDomain?: string } }).__QELT_CONFIG__);
performance.mark('qelt:mount-start');
mount(DesktopApp, { target: document.getElementById('app')! });
