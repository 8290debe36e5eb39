import { desktopBridge } from './bridge';

export const DEFAULT_WINDOW_TITLE = 'Vantorbix - KYD';

/** Window title for an application mode; the comparison is exact. */
export function windowTitleForMode(mode: string | null | undefined): string {
  if (mode === 'local') return `${DEFAULT_WINDOW_TITLE} (Local)`;
  if (mode === 'cloud') return `${DEFAULT_WINDOW_TITLE} (Cloud)`;
  return DEFAULT_WINDOW_TITLE;
}

/** Sets the document title and, in the desktop host, the window title. */
export async function applyWindowTitle(mode: string | null | undefined): Promise<string> {
  const title = windowTitleForMode(mode);
  document.title = title;
  const bridge = desktopBridge();
  if (bridge && typeof bridge.setWindowTitle === 'function') {
    try {
      await bridge.setWindowTitle(title);
    } catch {
      // the window keeps its title; nothing to tell the user
    }
  }
  return title;
}
