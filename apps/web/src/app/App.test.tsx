import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { App } from './App';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('App', () => {
  it('sends a signed-out visitor of "/" to the sign-in page', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 404 })));
    window.history.replaceState(null, '', '/');
    render(<App />);
    expect((await screen.findByRole('heading', { level: 1, name: 'Welcome back' })).textContent).toBe('Welcome back');
    expect(window.location.pathname).toBe('/login');
  });
});
