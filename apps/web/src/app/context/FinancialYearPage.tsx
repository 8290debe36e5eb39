// Financial year settings: the fiscal lock date, the outside-year behaviour,
// the year table with its actions and the creation of the next year.
import { useEffect, useState } from 'react';
import { api } from '../api/client';
import { useAuth } from '../session/auth';
import { can, holdsOwnKey, type PermissionSubject } from '../permissions/catalog';
import { useMessaging } from '../../shared/messaging/MessagingProvider';
import { addDays, fyLabel, yearEndFor, type FinancialYear } from '../../shared/financialYear';
import { useFinancialYears } from './FinancialYearProvider';

const errorText = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

type Panel = { kind: 'lock' | 'unlock'; year: FinancialYear } | null;

/** Rights of the page: the permission test, and the unlock key itself for unlocking. */
export function financialYearRights(subject: PermissionSubject) {
  const has = (key: string) => can(subject, key);
  return {
    create: has('financialYear.create') || has('fy.manage'),
    copy: has('financialYear.edit') || has('fy.manage'),
    close: has('financialYear.close') || has('fy.manage'),
    lock: has('financialYear.lock') || has('fy.manage'),
    unlock: holdsOwnKey(subject, 'financialYear.unlock'),
    settings: has('company.settings'),
  };
}

/** Defaults of the create form: after the first listed year, else the current one, else the company's start. */
export function nextYearDefaults(years: FinancialYear[], current: FinancialYear | null, fyStart: string | null): { start: string; end: string } {
  const base = years[0] ?? current;
  const start = base?.endDate ? addDays(base.endDate, 1) : (fyStart ?? '').slice(0, 10);
  return { start, end: start ? yearEndFor(start) : '' };
}

export function FinancialYearPage() {
  const auth = useAuth();
  const messaging = useMessaging();
  const { years, currentFy, refresh, setCurrent } = useFinancialYears();
  const rights = financialYearRights({
    company: auth.company,
    isSystemAdmin: auth.user?.isSystemAdmin === true,
    isOrgAdmin: auth.isOrgAdmin,
    permissions: auth.permissions,
  });
  const company = auth.company;
  const companyId = company?.id ?? null;

  const [lockDate, setLockDate] = useState('');
  const [mismatchMode, setMismatchMode] = useState<'reject' | 'prompt_switch'>('reject');
  const [panel, setPanel] = useState<Panel>(null);
  const [reason, setReason] = useState('');
  const [reasonError, setReasonError] = useState('');
  const defaults = nextYearDefaults(years, currentFy, typeof company?.fyStart === 'string' ? company.fyStart : null);
  const [start, setStart] = useState(defaults.start);
  const [end, setEnd] = useState(defaults.end);
  const [createError, setCreateError] = useState('');

  useEffect(() => {
    setStart(defaults.start);
    setEnd(defaults.end);
  }, [defaults.start, defaults.end]);

  useEffect(() => {
    if (companyId === null) return;
    let live = true;
    api<{ lockDate?: unknown; fyDateMismatchMode?: unknown } | null>(`/companies/${companyId}/config`)
      .then((config) => {
        if (!live) return;
        setLockDate(typeof config?.lockDate === 'string' ? config.lockDate.slice(0, 10) : '');
        setMismatchMode(config?.fyDateMismatchMode === 'prompt_switch' ? 'prompt_switch' : 'reject');
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [companyId]);

  const patchConfig = async (body: Record<string, unknown>, success: string) => {
    try {
      await api(`/companies/${companyId}/config`, { method: 'PATCH', body: JSON.stringify(body) });
      messaging.success(success);
      void auth.refreshCompany().catch(() => undefined);
    } catch {
      messaging.error('Could not update settings');
    }
  };

  const act = async (path: string, body: unknown, success: string, failure: string): Promise<boolean> => {
    try {
      await api(path, { method: 'POST', body: JSON.stringify(body) });
    } catch (error) {
      messaging.error(errorText(error, failure));
      return false;
    }
    messaging.success(success);
    await refresh();
    return true;
  };

  const closeYear = async (year: FinancialYear) => {
    const yes = await messaging.confirm({
      title: `Close ${year.name}?`,
      message: `This carries ledger balances into the next financial year. Confirm that all entries through ${year.endDate} are complete.`,
      confirmLabel: 'Close financial year',
      tone: 'danger',
    });
    if (yes) await act(`/fy/${year.id}/close`, {}, `${year.name} closed`, 'Financial year close failed');
  };

  const copyOpenings = async (year: FinancialYear) => {
    const yes = await messaging.confirm({
      title: `Copy closing balances into ${year.name}?`,
      message: "Opening balances will be recalculated from the previous year's closing balances.",
      confirmLabel: 'Copy closing balances',
    });
    if (!yes) return;
    try {
      const reply = await api<{ fromLabel?: unknown; ledgerCount?: unknown } | null>(`/fy/${year.id}/copy-closing-balances`, {
        method: 'POST',
        body: '{}',
      });
      messaging.success(`Copied openings from ${String(reply?.fromLabel ?? '')} (${Number(reply?.ledgerCount ?? 0)} ledgers)`);
      await refresh();
    } catch (error) {
      messaging.error(errorText(error, 'Copy closing balances failed'));
    }
  };

  const makeCurrent = async (year: FinancialYear) => {
    try {
      await setCurrent(year.id);
      messaging.success(`Current year set to ${year.name}`);
    } catch (error) {
      messaging.error(errorText(error, 'Could not switch financial year'));
    }
  };

  const submitPanel = async () => {
    if (!panel) return;
    const text = reason.trim();
    if (text === '') {
      setReasonError('Reason is required');
      return;
    }
    const { kind, year } = panel;
    const done = await act(
      `/fy/${year.id}/${kind}`,
      { reason: text },
      kind === 'lock' ? `${year.name} locked` : `${year.name} unlocked`,
      kind === 'lock' ? 'Could not lock financial year' : 'Could not unlock financial year',
    );
    if (done) {
      setPanel(null);
      setReason('');
    }
  };

  const createYear = async () => {
    setCreateError('');
    if (!start || !end) {
      setCreateError('Start and end dates are required');
      return;
    }
    try {
      await api('/fy', { method: 'POST', body: JSON.stringify({ startDate: start, endDate: end, setCurrent: false }) });
      messaging.success(`Financial year ${fyLabel(start)} created`);
      await refresh();
    } catch (error) {
      const message = errorText(error, 'Could not create financial year');
      setCreateError(message);
      messaging.error(message);
    }
  };

  return (
    <section className="page fy-page">
      <header className="page-header page-header-stacked">
        <h1 className="page-title">Financial Year</h1>
        <p className="page-note">Manage working years, locks, and year-end close.</p>
      </header>

      {currentFy ? (
        <div className="banner" role="status">
          Current financial year: <strong>{currentFy.name}</strong> {currentFy.startDate} – {currentFy.endDate}
          {currentFy.status === 'LOCKED' ? <span className="badge badge-warning">Locked</span> : null}
        </div>
      ) : (
        <div className="banner banner-muted">No financial year is set up yet.</div>
      )}

      {rights.settings ? (
        <div className="card section-card">
          <h2 className="section-title">Fiscal lock</h2>
          <p className="page-note">Vouchers dated on or before this date cannot be posted (unless override permission).</p>
          <div className="inline-form">
            <label className="field">
              <span className="field-label">Lock date</span>
              <input className="input" type="date" value={lockDate} onChange={(event) => setLockDate(event.target.value)} />
            </label>
            <button
              type="button"
              className="btn btn-primary"
              disabled={lockDate === ''}
              onClick={() => void patchConfig({ lockDate }, `Books locked through ${lockDate}`)}
            >
              Save lock date
            </button>
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => {
                setLockDate('');
                void patchConfig({ lockDate: null }, 'Fiscal lock cleared');
              }}
            >
              Clear
            </button>
          </div>
          <div className="inline-form">
            <label className="field">
              <span className="field-label">Outside FY date behaviour</span>
              <select
                className="input"
                value={mismatchMode}
                onChange={(event) => setMismatchMode(event.target.value === 'prompt_switch' ? 'prompt_switch' : 'reject')}
              >
                <option value="reject">Reject</option>
                <option value="prompt_switch">Ask to switch year</option>
              </select>
            </label>
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() =>
                void patchConfig(
                  { fyDateMismatchMode: mismatchMode },
                  mismatchMode === 'reject' ? 'Outside-FY dates will be rejected' : 'Outside-FY dates will prompt to switch year',
                )
              }
            >
              Save behaviour
            </button>
          </div>
        </div>
      ) : null}

      <div className="card table-card">
        <table className="data-table">
          <thead>
            <tr>
              <th>Year</th>
              <th>From</th>
              <th>To</th>
              <th>Status</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {years.length === 0 ? (
              <tr>
                <td colSpan={5} className="table-empty">
                  No financial years yet.
                </td>
              </tr>
            ) : null}
            {years.map((year) => {
              const isCurrent = currentFy?.id === year.id;
              return (
                <tr key={year.id} className={isCurrent ? 'is-current' : undefined}>
                  <td>
                    <strong>{year.name}</strong>
                    {isCurrent ? (
                      <span className="current-star" title="Current year" aria-label="Current year">
                        {' '}★
                      </span>
                    ) : null}
                  </td>
                  <td>{year.startDate}</td>
                  <td>{year.endDate}</td>
                  <td>
                    <span className={`badge badge-${year.status.toLowerCase()}`}>{year.status}</span>
                  </td>
                  <td className="table-actions">
                    {!isCurrent ? (
                      <button type="button" className="btn btn-secondary btn-small" onClick={() => void makeCurrent(year)}>
                        Set current
                      </button>
                    ) : null}
                    {year.status !== 'LOCKED' && rights.lock ? (
                      <button type="button" className="btn btn-ghost btn-small" onClick={() => setPanel({ kind: 'lock', year })}>
                        Lock
                      </button>
                    ) : null}
                    {year.status === 'LOCKED' ? (
                      <button
                        type="button"
                        className="btn btn-ghost btn-small"
                        onClick={() =>
                          rights.unlock
                            ? setPanel({ kind: 'unlock', year })
                            : messaging.error('This action requires Financial Year Unlock permission.')
                        }
                      >
                        Unlock
                      </button>
                    ) : null}
                    {year.status === 'OPEN' && rights.close ? (
                      <button type="button" className="btn btn-ghost btn-small" onClick={() => void closeYear(year)}>
                        Close
                      </button>
                    ) : null}
                    {rights.copy ? (
                      <button type="button" className="btn btn-ghost btn-small" onClick={() => void copyOpenings(year)}>
                        Copy openings
                      </button>
                    ) : null}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>

      {panel ? (
        <div className="card section-card" role="region" aria-label={`${panel.kind === 'lock' ? 'Lock' : 'Unlock'} ${panel.year.name}`}>
          <h2 className="section-title">
            {panel.kind === 'lock' ? 'Lock' : 'Unlock'} {panel.year.name}
          </h2>
          <p className="page-note">
            {panel.kind === 'lock'
              ? 'Vouchers cannot be created, edited, or deleted in a locked year without override permission.'
              : 'Unlocking is audited. Provide a reason.'}
          </p>
          <label className="field">
            <span className="field-label">Reason</span>
            <textarea
              className="input"
              maxLength={500}
              rows={2}
              value={reason}
              onChange={(event) => {
                setReason(event.target.value);
                setReasonError('');
              }}
            />
          </label>
          {reasonError ? <p className="field-error">{reasonError}</p> : null}
          <div className="actions">
            <button type="button" className="btn btn-ghost" onClick={() => setPanel(null)}>
              Cancel
            </button>
            <button type="button" className={`btn ${panel.kind === 'lock' ? 'btn-warning' : 'btn-primary'}`} onClick={() => void submitPanel()}>
              {panel.kind === 'lock' ? 'Lock year' : 'Unlock year'}
            </button>
          </div>
        </div>
      ) : null}

      {rights.create ? (
        <div className="card section-card">
          <h2 className="section-title">Create new financial year</h2>
          <div className="inline-form">
            <label className="field">
              <span className="field-label">Start</span>
              <input
                className="input"
                type="date"
                value={start}
                onChange={(event) => {
                  setStart(event.target.value);
                  if (event.target.value) setEnd(yearEndFor(event.target.value));
                }}
              />
            </label>
            <label className="field">
              <span className="field-label">End</span>
              <input className="input" type="date" value={end} onChange={(event) => setEnd(event.target.value)} />
            </label>
            <div className="field">
              <span className="field-label">Name</span>
              <span className="field-static">{start ? fyLabel(start) : '—'}</span>
            </div>
            <button type="button" className="btn btn-primary" onClick={() => void createYear()}>
              Create financial year
            </button>
          </div>
          {createError ? <p className="field-error">{createError}</p> : null}
        </div>
      ) : null}
    </section>
  );
}
