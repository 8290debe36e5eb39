import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { MessagingProvider, useMessaging, type Messaging } from './MessagingProvider';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(): Messaging {
  let messaging: Messaging | null = null;
  function Grab() {
    messaging = useMessaging();
    return null;
  }
  render(
    <MessagingProvider>
      <Grab />
    </MessagingProvider>,
  );
  return messaging!;
}

const messages = () => Array.from(document.querySelectorAll('.toast-message')).map((el) => el.textContent);

describe('toasts', () => {
  it.each([
    ['error', 7_000],
    ['success', 4_200],
    ['info', 4_200],
    ['warning', 4_200],
  ] as const)('a %s toast closes by itself after %i ms', (tone, ms) => {
    vi.useFakeTimers();
    const messaging = mount();
    act(() => void messaging.notify(tone, 'Saved'));
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(messages()).toEqual(['Saved']);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual([]);
  });

  it('keeps the newest four beside a new one', () => {
    const messaging = mount();
    act(() => {
      for (let i = 1; i <= 7; i += 1) messaging.info(`m${i}`);
    });
    expect(messages()).toEqual(['m3', 'm4', 'm5', 'm6', 'm7']);
  });
});

describe('useMessaging', () => {
  it('throws outside the provider', () => {
    function Orphan() {
      useMessaging();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Orphan />)).toThrow('useMessaging must be used within MessagingProvider');
    vi.restoreAllMocks();
  });

  it('a new confirmation request answers the open one no', async () => {
    const messaging = mount();
    let first: Promise<boolean> = Promise.resolve(true);
    act(() => {
      first = messaging.confirm({ title: 'One', message: 'm' });
    });
    act(() => void messaging.confirm({ title: 'Two', message: 'm' }));
    expect(await first).toBe(false);
    expect(screen.getByRole('dialog').textContent).toContain('Two');
  });
});
