// The current working date of the open company: the default date of new
// vouchers, kept per company for this browser session. F2 opens its dialog.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useAuth } from '../session/auth';
import { formatDate, localDate } from '../../shared/financialYear';

export const CURRENT_DATE_PREFIX = 'vx_current_date_';

export interface CurrentDateState {
  currentDate: string;
  setCurrentDate(date: string): void;
  datePickerOpen: boolean;
  openDatePicker(): void;
  closeDatePicker(): void;
}

const CurrentDateContext = createContext<CurrentDateState>({
  currentDate: localDate(),
  setCurrentDate: () => undefined,
  datePickerOpen: false,
  openDatePicker: () => undefined,
  closeDatePicker: () => undefined,
});

export function useCurrentDate(): CurrentDateState {
  return useContext(CurrentDateContext);
}

export const isIsoDate = (value: string): boolean =>
  /^\d{4}-\d{2}-\d{2}$/.test(value) && !Number.isNaN(Date.parse(`${value}T00:00:00Z`)) &&
  new Date(`${value}T00:00:00Z`).toISOString().slice(0, 10) === value;

/** The stored date of a company, else the company's today (its own time zone), else the local date. */
export function readCurrentDate(companyId: number | null, companyToday?: unknown): string {
  const fallback = typeof companyToday === 'string' && isIsoDate(companyToday.slice(0, 10)) ? companyToday.slice(0, 10) : localDate();
  if (companyId === null) return fallback;
  try {
    const stored = window.sessionStorage.getItem(`${CURRENT_DATE_PREFIX}${companyId}`);
    if (stored && isIsoDate(stored)) return stored;
  } catch {
    // session storage unavailable
  }
  return fallback;
}

export function CurrentDateProvider({ children }: { children: ReactNode }) {
  const { company } = useAuth();
  const companyId = company?.id ?? null;
  const companyToday = company?.today;
  const [currentDate, setDate] = useState(() => readCurrentDate(companyId, companyToday));
  const [datePickerOpen, setOpen] = useState(false);

  useEffect(() => {
    setDate(readCurrentDate(companyId, companyToday));
    setOpen(false);
  }, [companyId, companyToday]);

  const setCurrentDate = useCallback(
    (date: string) => {
      if (!isIsoDate(date)) return;
      setDate(date);
      if (companyId === null) return;
      try {
        window.sessionStorage.setItem(`${CURRENT_DATE_PREFIX}${companyId}`, date);
      } catch {
        // kept for this page only
      }
    },
    [companyId],
  );

  useEffect(() => {
    if (companyId === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'F2' || event.altKey || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      setOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [companyId]);

  const value = useMemo<CurrentDateState>(
    () => ({
      currentDate,
      setCurrentDate,
      datePickerOpen,
      openDatePicker: () => setOpen(companyId !== null),
      closeDatePicker: () => setOpen(false),
    }),
    [currentDate, setCurrentDate, datePickerOpen, companyId],
  );

  return (
    <CurrentDateContext.Provider value={value}>
      {children}
      {datePickerOpen && company ? (
        <CurrentDateDialog
          initial={currentDate}
          dateFormat={typeof company.dateFormat === 'string' ? company.dateFormat : null}
          onAccept={(date) => {
            setCurrentDate(date);
            setOpen(false);
          }}
          onCancel={() => setOpen(false)}
        />
      ) : null}
    </CurrentDateContext.Provider>
  );
}

function CurrentDateDialog({
  initial,
  dateFormat,
  onAccept,
  onCancel,
}: {
  initial: string;
  dateFormat: string | null;
  onAccept(date: string): void;
  onCancel(): void;
}) {
  const [value, setValue] = useState(initial);
  const valid = isIsoDate(value);
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="current-date-title"
        onKeyDown={(event) => {
          if (event.key === 'Escape') onCancel();
        }}
      >
        <h2 className="dialog-title" id="current-date-title">
          Current date
        </h2>
        <p className="dialog-message">
          New vouchers use this date by default. Press F2 anytime to change it. Editing one voucher&apos;s date does not change
          the current date.
        </p>
        <label className="field dialog-typed">
          <span className="field-label">Date</span>
          <input className="input" type="date" value={value} autoFocus onChange={(event) => setValue(event.target.value)} />
          <span className="field-hint">{valid ? formatDate(value, dateFormat) : 'Choose a valid date'}</span>
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!valid} onClick={() => onAccept(value)}>
            Accept
          </button>
        </div>
      </div>
    </div>
  );
}
