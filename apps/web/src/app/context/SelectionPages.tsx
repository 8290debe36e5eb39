// Choosing the working context: the automatic resolution, company selection,
// branch selection and the system administrators' company list.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, Navigate, useNavigate } from 'react-router';
import { api, companyLogoSrc } from '../api/client';
import { useAuth, type Branch, type WorkContexts } from '../session/auth';
import { useMessaging } from '../../shared/messaging/MessagingProvider';
import { CenteredCard, LogoImage } from '../../shared/ui/Card';

const errorText = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

export function ContextResolutionPage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const started = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);
  const signedIn = auth.user !== null;
  const { hasWorkingContext, resolveAfterAuth } = auth;
  const isSystemAdmin = auth.user?.isSystemAdmin === true;

  useEffect(() => {
    if (!signedIn || hasWorkingContext || started.current) return;
    started.current = true;
    if (isSystemAdmin) {
      navigate('/companies/select', { replace: true });
      return;
    }
    resolveAfterAuth()
      .then((outcome) => navigate(outcome.homePath, { replace: true }))
      .catch((error: unknown) => setFailure(errorText(error, 'Could not resolve workspace context')));
  }, [signedIn, hasWorkingContext, isSystemAdmin, resolveAfterAuth, navigate]);

  if (!signedIn) return <Navigate to="/login" replace />;
  // A context whose company has no product would send "/" straight back here.
  const shown = hasWorkingContext && auth.products.length === 0 ? 'No product is enabled for this company.' : failure;
  if (hasWorkingContext && shown === null) return <Navigate to="/" replace />;
  if (shown !== null) {
    return (
      <section className="page selection-page">
        <div className="card notice-card">
          <h1 className="page-title">Could not open workspace</h1>
          <p className="error-line">{shown}</p>
          <div className="actions">
            <Link to="/companies/select" className="btn btn-primary">
              Choose company
            </Link>
          </div>
        </div>
      </section>
    );
  }
  return <CenteredCard title="Preparing your workspace…" />;
}

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

function SelectionHeader({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <header className="selection-header">
      <div>
        <h1 className="page-title">{title}</h1>
        <p className="page-note">{text}</p>
      </div>
      {children ? <div className="button-row">{children}</div> : null}
    </header>
  );
}

export function CompanySelectPage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const messaging = useMessaging();
  const [contexts, setContexts] = useState<WorkContexts | null>(auth.workContexts);
  const [loadError, setLoadError] = useState('');
  const [opening, setOpening] = useState<number | null>(null);
  const autoOpened = useRef(false);
  const isSystemAdmin = auth.user?.isSystemAdmin === true;
  const { refreshContexts } = auth;

  useEffect(() => {
    let live = true;
    refreshContexts()
      .then((list) => live && setContexts(list))
      .catch(() => live && setLoadError('Failed to load companies'));
    return () => {
      live = false;
    };
  }, [refreshContexts]);

  const open = async (companyId: number, name: string) => {
    setOpening(companyId);
    try {
      const outcome = await auth.openCompany(companyId);
      messaging.success(`Opened ${name}`);
      navigate(outcome.needsLocation ? '/locations/select' : outcome.homePath, { replace: true });
    } catch (error) {
      messaging.error(errorText(error, 'Could not open company'));
      setOpening(null);
    }
  };

  const companies = contexts?.companies ?? [];
  useEffect(() => {
    if (autoOpened.current || isSystemAdmin || companies.length === 0) return;
    autoOpened.current = true;
    void open(companies[0].id, companies[0].name);
  }, [companies, isSystemAdmin]);

  const canCreate = isSystemAdmin || (auth.isTenantAdmin && companies.length === 0);
  const count = companies.length;

  return (
    <section className="page selection-page">
      <SelectionHeader
        title="Select company"
        text={
          count > 0
            ? `You have access to ${plural(count, 'company', 'companies')}. Choose one to continue, then pick a branch if needed.`
            : 'No companies assigned. Ask a Tenant Administrator to grant access.'
        }
      >
        {canCreate ? (
          <Link to="/companies/new" className="btn btn-primary">
            + New company
          </Link>
        ) : null}
        {isSystemAdmin ? (
          <>
            <Link to="/admin/users" className="btn btn-secondary">
              Map users
            </Link>
            <Link to="/companies" className="btn btn-secondary">
              Manage companies
            </Link>
          </>
        ) : null}
        <button type="button" className="btn btn-ghost" onClick={() => void auth.logout()}>
          Log out
        </button>
      </SelectionHeader>

      {loadError ? <p className="error-line">{loadError}</p> : null}
      {contexts === null && !loadError ? <p className="status-line">Loading companies…</p> : null}

      {contexts !== null && count === 0 ? (
        <div className="empty-state">
          <h2>No companies assigned</h2>
          <p>{canCreate ? 'Create a new company to get started.' : 'Ask a Tenant Administrator to grant you access to a company.'}</p>
        </div>
      ) : null}

      <ul className="context-grid">
        {companies.map((company) => {
          const branches = company.locationCount ?? company.locations.length;
          return (
            <li key={company.id}>
              <button
                type="button"
                className="context-card"
                disabled={opening !== null}
                aria-busy={opening === company.id}
                onClick={() => void open(company.id, company.name)}
              >
                <LogoImage
                  src={companyLogoSrc(typeof company.logoPath === 'string' ? company.logoPath : null)}
                  alt=""
                  className="context-logo"
                />
                <span className="context-text">
                  <span className="context-title">{company.name}</span>
                  <span className="context-meta">
                    {String(company.shortName ?? '')} · {String(company.country ?? '')}/{String(company.currency ?? '')}
                  </span>
                  {typeof company.description === 'string' && company.description ? (
                    <span className="context-desc">{company.description}</span>
                  ) : null}
                  <span className="context-count">{plural(branches, 'branch', 'branches')}</span>
                </span>
                <span className="choice-chevron" aria-hidden="true">
                  ›
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function BranchSelectPage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const messaging = useMessaging();
  const [busy, setBusy] = useState<number | null>(null);
  const autoChosen = useRef(false);
  const company = auth.company;
  const listed = company ? auth.workContexts?.companies.find((entry) => entry.id === company.id)?.locations : undefined;
  const branches: Branch[] = listed && listed.length > 0 ? listed : auth.locations;

  const choose = async (branch: Branch) => {
    setBusy(branch.id);
    try {
      await auth.setActiveLocation(branch.id);
      messaging.success(`Working in ${branch.name}`);
      navigate(auth.activeProduct ? '/accounting' : '/', { replace: true });
    } catch (error) {
      messaging.error(errorText(error, 'Could not select branch'));
      setBusy(null);
    }
  };

  useEffect(() => {
    if (!company || autoChosen.current || branches.length !== 1) return;
    autoChosen.current = true;
    void choose(branches[0]);
  }, [company, branches.length]);

  if (!company) return <Navigate to="/companies/select" replace />;

  return (
    <section className="page selection-page">
      <SelectionHeader
        title="Select branch"
        text={`Choose the branch for ${company.name}. Only branches assigned to you are shown.`}
      >
        {auth.user?.isSystemAdmin ? (
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              auth.switchCompany();
              navigate('/companies/select', { replace: true });
            }}
          >
            Switch company
          </button>
        ) : null}
      </SelectionHeader>

      {branches.length === 0 ? (
        <div className="empty-state">
          <h2>No branches assigned</h2>
          <p>Ask a Tenant Administrator or Company Administrator to assign you to a branch.</p>
        </div>
      ) : null}

      <ul className="context-grid">
        {branches.map((branch) => (
          <li key={branch.id}>
            <button
              type="button"
              className={`context-card${auth.activeLocation?.id === branch.id ? ' is-selected' : ''}`}
              disabled={busy !== null}
              aria-busy={busy === branch.id}
              onClick={() => void choose(branch)}
            >
              <span className="context-initial" aria-hidden="true">
                {(branch.code || branch.name).slice(0, 2).toUpperCase()}
              </span>
              <span className="context-text">
                <span className="context-title">{branch.name}</span>
                {branch.code ? <span className="context-meta">{branch.code}</span> : null}
                {branch.address ? <span className="context-desc">{branch.address}</span> : null}
                {branch.phone ? <span className="context-desc">☎ {branch.phone}</span> : null}
                {branch.warehouseName ? <span className="context-desc">Warehouse: {branch.warehouseName}</span> : null}
              </span>
              <span className="choice-chevron" aria-hidden="true">
                ›
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

interface CompanyRow {
  id: number;
  name: string;
  shortName?: string;
  country?: string;
  currency?: string;
  logoPath?: string | null;
  locationCount?: number;
}

export function CompaniesPage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const messaging = useMessaging();
  const [rows, setRows] = useState<CompanyRow[] | null>(null);
  const [error, setError] = useState('');
  const isSystemAdmin = auth.user?.isSystemAdmin === true;

  const load = async () => {
    try {
      const reply = await api<{ companies?: CompanyRow[] } | null>('/companies', { company: false });
      setRows(Array.isArray(reply?.companies) ? reply.companies : []);
      setError('');
    } catch {
      setError('Failed to load companies');
      setRows([]);
    }
  };

  useEffect(() => {
    if (isSystemAdmin) void load();
  }, [isSystemAdmin]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.altKey && event.key.toLowerCase() === 'n') {
        event.preventDefault();
        navigate('/companies/new');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);

  if (!isSystemAdmin) return <Navigate to="/companies/select" replace />;

  const openRow = async (row: CompanyRow) => {
    try {
      const outcome = await auth.openCompany(row.id);
      messaging.success('Organisation opened');
      navigate(outcome.needsLocation ? '/locations/select' : outcome.homePath, { replace: true });
    } catch (failure) {
      messaging.error(errorText(failure, 'Could not open company'));
    }
  };

  const deleteRow = async (row: CompanyRow) => {
    const yes = await messaging.confirm({
      title: 'Delete organisation?',
      message: `"${row.name}" will be removed from the list (soft-deleted). This cannot be undone from the UI.`,
      confirmLabel: 'Delete organisation',
      tone: 'danger',
    });
    if (!yes) return;
    try {
      await api(`/companies/${row.id}`, { method: 'DELETE', company: false });
      if (auth.company?.id === row.id) auth.closeCompany();
      await Promise.all([auth.refreshContexts().catch(() => null), load()]);
      messaging.success('Organisation deleted');
    } catch (failure) {
      messaging.error(errorText(failure, 'Could not delete organisation'));
    }
  };

  return (
    <section className="page selection-page">
      <SelectionHeader
        title="Choose a company"
        text={
          isSystemAdmin
            ? 'Open an existing books file, or create one. Only one company can be active at a time.'
            : 'Open an organisation assigned to you. Only one company can be active at a time.'
        }
      >
        <Link to="/companies/new" className="btn btn-primary" aria-keyshortcuts="Alt+N">
          + New company
        </Link>
      </SelectionHeader>
      {error ? <p className="error-line">{error}</p> : null}
      {rows !== null && rows.length === 0 && !error ? (
        <div className="empty-state">
          <h2>No companies yet</h2>
          <p>Create your first company — cash, sales, purchase, and tax ledgers seed automatically.</p>
        </div>
      ) : null}
      {rows && rows.length > 0 ? (
        <div className="card table-card">
          <table className="data-table">
            <thead>
              <tr>
                <th>Company</th>
                <th>Country</th>
                <th>Currency</th>
                <th>Branches</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.id}>
                  <td>
                    <span className="table-company">
                      <LogoImage src={companyLogoSrc(row.logoPath ?? null)} alt="" className="table-logo" />
                      <span>
                        <strong>{row.name}</strong>
                        {row.shortName ? <span className="table-sub">{row.shortName}</span> : null}
                      </span>
                    </span>
                  </td>
                  <td>{row.country}</td>
                  <td>{row.currency}</td>
                  <td>{row.locationCount ?? '—'}</td>
                  <td className="table-actions">
                    <button type="button" className="btn btn-secondary btn-small" onClick={() => void openRow(row)}>
                      Open
                    </button>
                    <button type="button" className="btn btn-ghost btn-small" onClick={() => void deleteRow(row)}>
                      Delete
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </section>
  );
}
