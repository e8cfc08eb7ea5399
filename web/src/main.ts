import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { IpcBridge } from '$lib/bridge/ipc_bridge';
import { LoopbackBridge, loopbackToken } from '$lib/bridge/loopback_bridge';
import { bridge, setBridge } from '$lib/bridge';
import { followKeyFocus } from '$lib/focus_by_key';
import { prefersDark, themeKey } from '$lib/state/actions/theme.svelte';

// In the window the page lives on the program's own scheme and talks over
// ipc:; opened by the browser test bridge it is plain http with a token.
const token = location.protocol === 'http:' ? loopbackToken(location) : null;
setBridge(token !== null ? new LoopbackBridge(token) : new IpcBridge());

const dark = prefersDark(
  localStorage.getItem(themeKey),
  window.matchMedia('(prefers-color-scheme: dark)').matches,
);
document.documentElement.classList.toggle('dark', dark);
bridge()
  .invoke('plugin:window|set_theme', { theme: dark ? 'dark' : 'light' })
  .catch(() => {});
if (navigator.userAgent.includes('Windows')) document.documentElement.classList.add('windows');
followKeyFocus(window, document.documentElement);

const target = document.getElementById('app');
if (!target) throw new Error('The page has no #app element.');
export default mount(App, { target });
