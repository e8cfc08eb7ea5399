// The light or dark theme: chosen once at start from the stored choice or
// the system's preference, switched by the user and kept in local storage.
import { bridge } from '$lib/bridge/commands';

export const themeKey = 'theme';

export function prefersDark(stored: string | null, systemDark: boolean): boolean {
  return stored === 'dark' || (stored === null && systemDark);
}

class Theme {
  isDark = $state(false);

  constructor() {
    if (typeof document !== 'undefined') {
      this.isDark = document.documentElement.classList.contains('dark');
    }
  }

  toggleTheme = (): void => {
    this.isDark = !this.isDark;
    const name = this.isDark ? 'dark' : 'light';
    document.documentElement.classList.toggle('dark', this.isDark);
    try {
      localStorage.setItem(themeKey, name);
    } catch {
      // A page without storage still switches for this run.
    }
    bridge()
      .invoke('plugin:window|set_theme', { theme: name })
      .catch(() => {});
  };
}

let theme: Theme | null = null;

/** The one theme of the page; the root class "dark" is set before mounting. */
export function useTheme(): Theme {
  theme ??= new Theme();
  return theme;
}
