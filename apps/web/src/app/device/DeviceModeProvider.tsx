import { createContext, useContext, useLayoutEffect, useState, type ReactNode } from 'react';
import { isDesktop } from '../../desktop/bridge';

export type DeviceMode = 'phone' | 'tablet' | 'desktop';

export interface DeviceModeState {
  mode: DeviceMode;
  width: number;
  height: number;
  orientation: 'landscape' | 'portrait';
  measured: boolean;
  isPhone: boolean;
  isTablet: boolean;
  isDesktop: boolean;
}

export const DEVICE_MODE_KEY = 'kyd-device-mode';
const SETTLE_MS = 120;
const QUERIES = ['(max-width: 767px)', '(min-width: 768px) and (max-width: 1023px)', '(min-width: 1024px)'];

/** Device class for a window width; the desktop host is always "desktop". */
export function deviceModeForWidth(width: number, inDesktopHost: boolean): DeviceMode {
  if (inDesktopHost) return 'desktop';
  if (width < 768) return 'phone';
  if (width < 1024) return 'tablet';
  return 'desktop';
}

function measure(): DeviceModeState {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const mode = deviceModeForWidth(width, isDesktop());
  try {
    window.sessionStorage.setItem(DEVICE_MODE_KEY, mode);
  } catch {
    // session storage blocked
  }
  document.documentElement.dataset.deviceMode = mode;
  return {
    mode,
    width,
    height,
    orientation: width >= height ? 'landscape' : 'portrait',
    measured: true,
    isPhone: mode === 'phone',
    isTablet: mode === 'tablet',
    isDesktop: mode === 'desktop',
  };
}

const UNMEASURED: DeviceModeState = {
  mode: 'desktop',
  width: 0,
  height: 0,
  orientation: 'landscape',
  measured: false,
  isPhone: false,
  isTablet: false,
  isDesktop: true,
};

const DeviceModeContext = createContext<DeviceModeState | null>(null);

export function DeviceModeProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<DeviceModeState>(UNMEASURED);
  useLayoutEffect(() => {
    const update = () => setState(measure());
    update();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(update, SETTLE_MS);
    };
    window.addEventListener('resize', onResize);
    const lists = typeof window.matchMedia === 'function' ? QUERIES.map((q) => window.matchMedia(q)) : [];
    for (const list of lists) list.addEventListener('change', update);
    return () => {
      if (timer !== undefined) clearTimeout(timer);
      window.removeEventListener('resize', onResize);
      for (const list of lists) list.removeEventListener('change', update);
    };
  }, []);
  return <DeviceModeContext.Provider value={state}>{children}</DeviceModeContext.Provider>;
}

export function useDeviceMode(): DeviceModeState {
  const state = useContext(DeviceModeContext);
  if (!state) throw new Error('useDeviceMode must be used within DeviceModeProvider');
  return state;
}
