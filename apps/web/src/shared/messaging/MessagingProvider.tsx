// The one messaging helper of the web UI: toasts, the confirmation dialog and
// the save confirmation.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';

export type ToastTone = 'success' | 'error' | 'info' | 'warning';
export type ConfirmTone = 'primary' | 'warning' | 'danger';

export interface Toast {
  id: number;
  tone: ToastTone;
  message: string;
  title?: string;
}

export interface ConfirmOptions {
  title: string;
  message: string;
  details?: string[];
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: ConfirmTone;
  /** When set, the user must type this value to confirm. */
  expectedValue?: string;
  /** Label of the typed field; default "Type <value> to confirm". */
  expectedLabel?: string;
}

export interface SaveConfirmOptions {
  verb: 'save' | 'update' | 'post';
  /** The kind of record, for example "Sales invoice". */
  entity: string;
  details?: string[];
}

export interface Messaging {
  notify(tone: ToastTone, message: string, title?: string): number;
  success(message: string, title?: string): number;
  error(message: string, title?: string): number;
  info(message: string, title?: string): number;
  warning(message: string, title?: string): number;
  dismiss(id: number): void;
  confirm(options: ConfirmOptions): Promise<boolean>;
  confirmSave(options: SaveConfirmOptions): Promise<boolean>;
}

export const MAX_TOASTS = 5;
export const ERROR_TOAST_MS = 7_000;
export const TOAST_MS = 4_200;
export const MISMATCH_TEXT = 'Entry does not match. Type exactly as shown.';

const MessagingContext = createContext<Messaging | null>(null);

export function useMessaging(): Messaging {
  const messaging = useContext(MessagingContext);
  if (!messaging) throw new Error('useMessaging must be used within MessagingProvider');
  return messaging;
}

interface OpenRequest {
  id: number;
  options: ConfirmOptions;
  answer: (yes: boolean) => void;
}

/** The save confirmation as a plain confirmation request. */
export function saveConfirmOptions({ verb, entity, details }: SaveConfirmOptions): ConfirmOptions {
  return {
    title: `Are you sure you want to ${verb}?`,
    message: `Please review the ${entity.toLowerCase()} details below, then press Enter for Yes or choose No to go back.`,
    details,
    confirmLabel: 'Yes',
    cancelLabel: 'No',
    tone: 'primary',
  };
}

export function MessagingProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [request, setRequest] = useState<OpenRequest | null>(null);
  const nextId = useRef(1);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const openRef = useRef<OpenRequest | null>(null);

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const notify = useCallback(
    (tone: ToastTone, message: string, title?: string) => {
      const id = nextId.current++;
      setToasts((list) => {
        const kept = list.slice(-(MAX_TOASTS - 1));
        for (const dropped of list.slice(0, list.length - kept.length)) {
          clearTimeout(timers.current.get(dropped.id));
          timers.current.delete(dropped.id);
        }
        return [...kept, { id, tone, message, title }];
      });
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), tone === 'error' ? ERROR_TOAST_MS : TOAST_MS),
      );
      return id;
    },
    [dismiss],
  );

  const confirm = useCallback((options: ConfirmOptions) => {
    return new Promise<boolean>((resolve) => {
      openRef.current?.answer(false);
      const id = nextId.current++;
      const open: OpenRequest = {
        id,
        options,
        answer: (yes) => {
          if (openRef.current?.id === id) {
            openRef.current = null;
            setRequest(null);
          }
          resolve(yes);
        },
      };
      openRef.current = open;
      setRequest(open);
    });
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
      openRef.current?.answer(false);
    };
  }, []);

  const messaging = useMemo<Messaging>(
    () => ({
      notify,
      success: (message, title) => notify('success', message, title),
      error: (message, title) => notify('error', message, title),
      info: (message, title) => notify('info', message, title),
      warning: (message, title) => notify('warning', message, title),
      dismiss,
      confirm,
      confirmSave: (options) => confirm(saveConfirmOptions(options)),
    }),
    [notify, dismiss, confirm],
  );

  return (
    <MessagingContext.Provider value={messaging}>
      {children}
      <div className="toast-stack" role="status" aria-live="polite">
        {toasts.map((toast) => (
          <div key={toast.id} className={`toast toast-${toast.tone}`} data-tone={toast.tone}>
            <div className="toast-body">
              {toast.title ? <div className="toast-title">{toast.title}</div> : null}
              <div className="toast-message">{toast.message}</div>
            </div>
            <button type="button" className="toast-dismiss" onClick={() => dismiss(toast.id)}>
              Dismiss
            </button>
          </div>
        ))}
      </div>
      {request ? <ConfirmDialog key={request.id} request={request} /> : null}
    </MessagingContext.Provider>
  );
}

function ConfirmDialog({ request }: { request: OpenRequest }) {
  const { options, answer } = request;
  const expected = options.expectedValue;
  const typed = expected !== undefined && expected !== '';
  const [value, setValue] = useState('');
  const matches = !typed || value.trim() === expected;
  const confirmRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const titleId = `confirm-title-${request.id}`;

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (typed ? inputRef.current : confirmRef.current)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        answer(false);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      if (previous && previous.isConnected) previous.focus();
    };
  }, [answer, typed]);

  const tone = options.tone ?? 'primary';
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && answer(false)}>
      <div className={`dialog dialog-${tone}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="dialog-title">
          {options.title}
        </h2>
        <p className="dialog-message">{options.message}</p>
        {options.details && options.details.length > 0 ? (
          <ul className="dialog-details">
            {options.details.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        ) : null}
        {typed ? (
          <div className="dialog-typed" data-enter-default="">
            <label className="field-label" htmlFor={`confirm-input-${request.id}`}>
              {options.expectedLabel || `Type ${expected} to confirm`}
            </label>
            <input
              id={`confirm-input-${request.id}`}
              ref={inputRef}
              className="input"
              autoComplete="off"
              spellCheck={false}
              value={value}
              onChange={(event) => setValue(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') {
                  event.preventDefault();
                  if (matches) answer(true);
                }
              }}
            />
            {!matches ? <p className="field-error">{MISMATCH_TEXT}</p> : null}
          </div>
        ) : null}
        <div className="dialog-actions">
          <button type="button" className="btn btn-ghost" onClick={() => answer(false)}>
            {options.cancelLabel || 'Cancel'}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={`btn ${tone === 'danger' ? 'btn-danger' : tone === 'warning' ? 'btn-warning' : 'btn-primary'}`}
            disabled={!matches}
            onClick={() => answer(true)}
          >
            {options.confirmLabel || 'Confirm'}
          </button>
        </div>
      </div>
    </div>
  );
}
