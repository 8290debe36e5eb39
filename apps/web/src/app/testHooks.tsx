// End-to-end tests reach the messaging helper through this hook object. It is
// inert unless a test defines `window.__KYD_TEST_HOOKS__` before the page loads.
import { useEffect } from 'react';
import { useMessaging, type Messaging } from '../shared/messaging/MessagingProvider';

declare global {
  interface Window {
    __KYD_TEST_HOOKS__?: { messaging?: Messaging };
  }
}

export function TestHooks() {
  const messaging = useMessaging();
  useEffect(() => {
    const hooks = window.__KYD_TEST_HOOKS__;
    if (typeof hooks !== 'object' || hooks === null) return;
    hooks.messaging = messaging;
  }, [messaging]);
  return null;
}
