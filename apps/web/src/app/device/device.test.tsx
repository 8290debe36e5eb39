import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { deviceModeForWidth } from './DeviceModeProvider';
import { HEADER_THEME_IMAGE_KEY, HEADER_THEME_KEY, HeaderThemeProvider, useHeaderTheme, type HeaderThemeValue } from './HeaderThemeProvider';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('device mode', () => {
  it.each([
    [767, false, 'phone'],
    [768, false, 'tablet'],
    [1023, false, 'tablet'],
    [1024, false, 'desktop'],
    [500, true, 'desktop'],
  ] as const)('width %i (desktop host: %s) is %s', (width, host, mode) => {
    expect(deviceModeForWidth(width, host)).toBe(mode);
  });
});

describe('header theme', () => {
  function Show() {
    const theme = useHeaderTheme();
    (window as unknown as { __theme: HeaderThemeValue }).__theme = theme;
    return <output>{`${theme.headerTheme}|${theme.label}|${theme.background}`}</output>;
  }
  const current = () => (window as unknown as { __theme: HeaderThemeValue }).__theme;

  it('an unknown stored theme reads as default; a custom image becomes the band', () => {
    localStorage.setItem(HEADER_THEME_KEY, 'neon');
    render(
      <HeaderThemeProvider>
        <Show />
      </HeaderThemeProvider>,
    );
    expect(screen.getByRole('status').textContent).toBe('default|Default|var(--surface)');
    act(() => {
      current().setHeaderTheme('custom');
      current().setCustomImageUrl('https://img.example/a "b".png');
    });
    expect(current().background).toBe('url("https://img.example/a \\"b\\".png") center / cover no-repeat');
    expect(localStorage.getItem(HEADER_THEME_KEY)).toBe('custom');
    act(() => current().setCustomImageUrl(''));
    expect(localStorage.getItem(HEADER_THEME_IMAGE_KEY)).toBeNull();
  });
});
