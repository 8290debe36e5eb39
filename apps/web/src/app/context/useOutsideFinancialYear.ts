// What voucher forms do when a save fails with DATE_OUTSIDE_FY: offer to
// switch to the covering year and retry, or explain which year to use.
import { useCallback } from 'react';
import { useAuth } from '../session/auth';
import { useMessaging } from '../../shared/messaging/MessagingProvider';
import { outsideYearDecision } from '../../shared/financialYear';
import { useFinancialYears } from './FinancialYearProvider';

export interface OutsideYearError {
  message?: string;
  code?: string;
  data?: unknown;
}

/**
 * Returns a handler for a failed save. It shows each message on the form
 * (`showOnForm`) and as an error toast; after an accepted switch it sends the
 * save again through `retry`.
 */
export function useOutsideFinancialYear() {
  const { company } = useAuth();
  const { years, currentFy, setCurrent } = useFinancialYears();
  const messaging = useMessaging();
  return useCallback(
    async (error: OutsideYearError, documentDate: string, retry: () => Promise<unknown>, showOnForm: (message: string) => void) => {
      const data = error.data && typeof error.data === 'object' ? (error.data as { mismatchMode?: unknown; data?: { mismatchMode?: unknown } }) : null;
      const fromError = data?.mismatchMode ?? data?.data?.mismatchMode;
      const mismatchMode =
        typeof fromError === 'string' ? fromError : typeof company?.fyDateMismatchMode === 'string' ? company.fyDateMismatchMode : 'reject';
      const decision = outsideYearDecision({
        message: error.message,
        mismatchMode,
        date: documentDate,
        years,
        current: currentFy,
        fyStart: typeof company?.fyStart === 'string' ? company.fyStart : null,
      });
      const show = (message: string) => {
        showOnForm(message);
        messaging.error(message);
      };
      if (decision.kind === 'message') {
        show(decision.message);
        return;
      }
      const yes = await messaging.confirm({
        title: 'Switch financial year?',
        message: decision.question,
        confirmLabel: 'Switch year',
        tone: 'warning',
      });
      if (!yes) {
        show(decision.message);
        return;
      }
      try {
        await setCurrent(decision.year.id);
        await retry();
      } catch (failure) {
        messaging.error(failure instanceof Error && failure.message ? failure.message : 'Could not switch financial year');
      }
    },
    [company, years, currentFy, setCurrent, messaging],
  );
}
