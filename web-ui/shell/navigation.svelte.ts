// The in-memory current path. The page address never changes: the host opened it and views
// follow this path instead.
import { CURRENT_PATH_KEY, startPath } from './routing.ts';

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

class Navigation {
  path = $state(startPath(storage()));
  /** Set by a sidebar click; cleared by the next navigation elsewhere. */
  sidebarFraction = $state<number | null>(null);
  scrollTop = $state(0);

  navigate = (path: string): void => {
    this.path = path;
    this.sidebarFraction = null;
    try {
      storage()?.setItem(CURRENT_PATH_KEY, path);
    } catch {
      // Still navigates; only the restart position is lost.
    }
  };

  /** For deep links: shows the path without making it the restart position. */
  show(path: string): void {
    this.path = path;
  }
}

export const navigation = new Navigation();
export const navigate = navigation.navigate;
