import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { DEFAULT_BRANDING, applyBranding, normalizeBranding, type Branding } from './branding';

export interface BrandingState {
  branding: Branding;
  loading: boolean;
}

const BrandingContext = createContext<BrandingState>({ branding: DEFAULT_BRANDING, loading: true });

/** Fetches /branding.json once and applies it; the defaults on any failure. */
export function BrandingProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<BrandingState>({ branding: DEFAULT_BRANDING, loading: true });
  useEffect(() => {
    let live = true;
    (async () => {
      let branding = DEFAULT_BRANDING;
      try {
        const response = await fetch('/branding.json', { cache: 'no-cache' });
        if (response.ok) branding = normalizeBranding(await response.json());
      } catch {
        branding = DEFAULT_BRANDING;
      }
      if (!live) return;
      applyBranding(branding);
      setState({ branding, loading: false });
    })();
    return () => {
      live = false;
    };
  }, []);
  return <BrandingContext.Provider value={state}>{children}</BrandingContext.Provider>;
}

export function useBranding(): BrandingState {
  return useContext(BrandingContext);
}
