import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface HeaderTheme {
  id: string;
  label: string;
  description: string;
  swatch: string;
}

export const HEADER_THEMES: HeaderTheme[] = [
  { id: 'default', label: 'Default', description: 'Matches the app surface', swatch: 'var(--surface)' },
  { id: 'brand', label: 'Brand mist', description: 'Soft violet wash', swatch: 'linear-gradient(135deg, #f6f1ff 0%, #ede6ff 50%, #f8f5ff 100%)' },
  { id: 'ocean', label: 'Ocean', description: 'Cool blue-teal depth', swatch: 'linear-gradient(135deg, #e8f4fc 0%, #d4eef8 45%, #eaf8f6 100%)' },
  { id: 'forest', label: 'Forest', description: 'Quiet green calm', swatch: 'linear-gradient(135deg, #eaf6ef 0%, #dcefe3 50%, #f0f7f2 100%)' },
  { id: 'sunset', label: 'Sunset', description: 'Warm amber glow', swatch: 'linear-gradient(135deg, #fff6eb 0%, #ffe8d6 45%, #fff0f3 100%)' },
  { id: 'slate', label: 'Slate', description: 'Neutral graphite band', swatch: 'linear-gradient(135deg, #f0f2f5 0%, #e4e8ee 50%, #f5f6f8 100%)' },
  { id: 'aurora', label: 'Aurora', description: 'Northern-light wash', swatch: 'linear-gradient(120deg, #eef2ff 0%, #e0f7f4 35%, #f3e8ff 70%, #e8f4ff 100%)' },
  {
    id: 'mesh',
    label: 'Mesh',
    description: 'Soft colour blobs',
    swatch:
      'radial-gradient(at 20% 20%, #ddd6fe 0%, transparent 50%), radial-gradient(at 80% 10%, #bae6fd 0%, transparent 45%), radial-gradient(at 60% 80%, #fbcfe8 0%, transparent 50%), #f8fafc',
  },
  { id: 'horizon', label: 'Horizon', description: 'Sky-to-sea band', swatch: 'linear-gradient(180deg, #dbeafe 0%, #e0f2fe 40%, #f0fdfa 100%)' },
  { id: 'custom', label: 'Custom image', description: 'Your own photo or URL', swatch: 'repeating-conic-gradient(#e5e7eb 0% 25%, #ffffff 0% 50%) 50% / 12px 12px' },
];

export const HEADER_THEME_KEY = 'vantorbix-header-theme';
export const HEADER_THEME_IMAGE_KEY = 'vantorbix-header-theme-image';

export interface HeaderThemeValue {
  headerTheme: string;
  customImageUrl: string;
  setHeaderTheme(id: string): void;
  setCustomImageUrl(url: string): void;
  label: string;
  /** CSS background of the band. */
  background: string;
}

function readStored(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function store(key: string, value: string): void {
  try {
    if (value === '') window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // storage failures are ignored
  }
}

const known = (id: string) => HEADER_THEMES.some((theme) => theme.id === id);

const HeaderThemeContext = createContext<HeaderThemeValue | null>(null);

export function HeaderThemeProvider({ children }: { children: ReactNode }) {
  const [headerTheme, setTheme] = useState(() => {
    const stored = readStored(HEADER_THEME_KEY);
    return known(stored) ? stored : 'default';
  });
  const [customImageUrl, setImage] = useState(() => readStored(HEADER_THEME_IMAGE_KEY));
  const setHeaderTheme = useCallback((id: string) => {
    const next = known(id) ? id : 'default';
    store(HEADER_THEME_KEY, next);
    setTheme(next);
  }, []);
  const setCustomImageUrl = useCallback((url: string) => {
    store(HEADER_THEME_IMAGE_KEY, url);
    setImage(url);
  }, []);
  const value = useMemo<HeaderThemeValue>(() => {
    const theme = HEADER_THEMES.find((entry) => entry.id === headerTheme);
    const background =
      headerTheme === 'custom' && customImageUrl
        ? `url(${JSON.stringify(customImageUrl)}) center / cover no-repeat`
        : headerTheme === 'custom'
          ? 'var(--surface)'
          : (theme?.swatch ?? 'var(--surface)');
    return {
      headerTheme,
      customImageUrl,
      setHeaderTheme,
      setCustomImageUrl,
      label: theme?.label ?? 'Default',
      background,
    };
  }, [headerTheme, customImageUrl, setHeaderTheme, setCustomImageUrl]);
  return <HeaderThemeContext.Provider value={value}>{children}</HeaderThemeContext.Provider>;
}

export function useHeaderTheme(): HeaderThemeValue {
  const value = useContext(HeaderThemeContext);
  if (!value) throw new Error('useHeaderTheme must be used within HeaderThemeProvider');
  return value;
}
