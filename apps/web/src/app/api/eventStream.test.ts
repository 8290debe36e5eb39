import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openEventStream, parseEventChunk } from './eventStream';
import { setCompanyId, setLocationId, setToken } from './client';

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const streamOf = (...chunks: string[]) =>
  new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(new TextEncoder().encode(chunk));
      controller.close();
    },
  });

describe('event stream', () => {
  it('splits events on blank lines and keeps an unfinished one', () => {
    expect(parseEventChunk('data: {"a":1}\n\nevent: x\ndata: {"b":2}\r\n\r\ndata: {"c"')).toEqual({
      events: [{ a: 1 }, { b: 2 }],
      rest: 'data: {"c"',
    });
  });

  it('does not start without a token and a company', () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    openEventStream(() => undefined)();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['a non-OK reply retries after 8 s', () => Promise.resolve(new Response('no', { status: 503 })), 8_000],
    ['the end of the stream reconnects after 2 s', () => Promise.resolve(new Response(streamOf('data: {"n":1}\n\n'))), 2_000],
    ['a network error retries after 5 s', () => Promise.reject(new TypeError('Failed to fetch')), 5_000],
  ])('%s', async (_name, reply, delay) => {
    setToken('t');
    setCompanyId(7);
    setLocationId(3);
    const fetchMock = vi.fn(reply);
    vi.stubGlobal('fetch', fetchMock);
    const events: unknown[] = [];
    const stop = openEventStream((event) => events.push(event));
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/notifications/stream');
    expect(init.headers).toEqual({
      Authorization: 'Bearer t', 'X-Company-Id': '7', 'X-Location-Id': '3', Accept: 'text/event-stream',
    });
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fetchMock.mock.calls.length).toBeLessThanOrEqual(2);
    if (delay === 2_000) expect(events[0]).toEqual({ n: 1 });
  });
});
