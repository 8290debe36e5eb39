// Server-sent events read over fetch (the notification stream). Reconnects by
// itself until stopped.
import { getCompanyId, getLocationId, getToken, resolveApiBase } from './client';

export const RETRY_AFTER_BAD_REPLY_MS = 8_000;
export const RECONNECT_AFTER_END_MS = 2_000;
export const RETRY_AFTER_NETWORK_ERROR_MS = 5_000;

/** Splits buffered stream text into complete events; returns the JSON payloads and the rest. */
export function parseEventChunk(buffer: string): { events: unknown[]; rest: string } {
  const events: unknown[] = [];
  const normalised = buffer.replace(/\r\n/g, '\n');
  const blocks = normalised.split('\n\n');
  const rest = blocks.pop() ?? '';
  for (const block of blocks) {
    for (const line of block.split('\n')) {
      if (!line.startsWith('data: ')) continue;
      try {
        events.push(JSON.parse(line.slice(6)) as unknown);
      } catch {
        // a malformed event is skipped
      }
    }
  }
  return { events, rest };
}

/**
 * Opens `<base><path>` as an event stream and calls `onEvent` with each JSON
 * payload. Starts only with a token and a company. Returns the stop function.
 */
export function openEventStream(onEvent: (event: unknown) => void, path = '/notifications/stream'): () => void {
  const controller = new AbortController();
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;

  const schedule = (delay: number) => {
    if (stopped) return;
    retryTimer = setTimeout(() => void connect(), delay);
  };

  const connect = async () => {
    const token = getToken();
    const companyId = getCompanyId();
    if (stopped || !token || companyId === null) return;
    const headers: Record<string, string> = {
      Authorization: `Bearer ${token}`,
      'X-Company-Id': String(companyId),
      Accept: 'text/event-stream',
    };
    const locationId = getLocationId();
    if (locationId !== null) headers['X-Location-Id'] = String(locationId);
    try {
      const response = await fetch(`${resolveApiBase()}${path}`, { headers, signal: controller.signal });
      if (!response.ok || !response.body) {
        schedule(RETRY_AFTER_BAD_REPLY_MS);
        return;
      }
      const reader = response.body.getReader();
      const decoder = new TextDecoder('utf-8');
      let buffer = '';
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        const parsed = parseEventChunk(buffer);
        buffer = parsed.rest;
        for (const event of parsed.events) onEvent(event);
      }
      schedule(RECONNECT_AFTER_END_MS);
    } catch {
      if (!stopped) schedule(RETRY_AFTER_NETWORK_ERROR_MS);
    }
  };

  void connect();
  return () => {
    stopped = true;
    if (retryTimer !== undefined) clearTimeout(retryTimer);
    controller.abort();
  };
}
