// The sign-in page, and the first-administrator screen of a fresh deployment.
import { useEffect, useState, type FormEvent } from 'react';
import { Link, Navigate, useNavigate, useSearchParams } from 'react-router';
import { api, getToken, resolveApiBase } from '../api/client';
import { useBranding } from '../branding/BrandingProvider';
import { isDesktopLocalMode, loadDesktopSetup } from '../../desktop/setupRecord';
import { CenteredCard } from '../../shared/ui/Card';
import { useAuth, type SignInReply } from './auth';
import { AuthFrame, PasswordInput, PolicyHints } from './AuthFrame';
import { passwordProblems } from './passwordPolicy';

export const REMEMBER_KEY = 'kyd-login-remember';

export function rememberedEmail(): string {
  try {
    const stored = JSON.parse(window.localStorage.getItem(REMEMBER_KEY) ?? 'null') as { email?: unknown } | null;
    return stored && typeof stored.email === 'string' ? stored.email : '';
  } catch {
    return '';
  }
}

export function rememberEmail(remember: boolean, email: string): void {
  try {
    if (remember && email.trim() !== '') window.localStorage.setItem(REMEMBER_KEY, JSON.stringify({ email: email.trim() }));
    else window.localStorage.removeItem(REMEMBER_KEY);
  } catch {
    // storage unavailable: nothing is remembered
  }
}

/**
 * Leaves for the single sign-on start. A server without single sign-on
 * answers with a JSON error instead of a redirect; that text is shown on the
 * page rather than leaving the user on a bare error reply.
 */
async function startSso(showError: (message: string) => void): Promise<void> {
  const address = `${resolveApiBase()}/auth/start`;
  try {
    const probe = await fetch(address, { redirect: 'manual', credentials: 'include' });
    if (probe.type !== 'opaqueredirect' && !probe.ok) {
      let message = 'Single sign-on is not available on this server.';
      try {
        const reply = (await probe.json()) as { error?: unknown } | null;
        if (reply && typeof reply.error === 'string' && reply.error !== '') message = reply.error;
      } catch {
        // not JSON: keep the plain sentence
      }
      showError(message);
      return;
    }
  } catch {
    // unreachable from here: let the browser try and show its own page
  }
  window.location.assign(address);
}

const errorText = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

export function LoginPage() {
  const auth = useAuth();
  const [needed, setNeeded] = useState<boolean | null>(null);

  useEffect(() => {
    let live = true;
    api<{ needed?: unknown } | null>('/auth/bootstrap-status', { raw: true, company: false })
      .then((reply) => live && setNeeded(reply?.needed === true))
      .catch(() => live && setNeeded(false));
    return () => {
      live = false;
    };
  }, []);

  // Decided once: the administrator screen stays up while its sign-in completes.
  const [screen, setScreen] = useState<'admin' | 'signin' | null>(null);
  useEffect(() => {
    if (screen === null && needed !== null && !auth.loading) setScreen(needed && !auth.user ? 'admin' : 'signin');
  }, [screen, needed, auth.loading, auth.user]);

  if (screen === null) return <CenteredCard title="Preparing sign-in…" />;
  if (screen === 'admin') return <CreateAdministrator />;
  return <SignInForm />;
}

function SignInForm() {
  const auth = useAuth();
  const navigate = useNavigate();
  const { branding } = useBranding();
  const [params] = useSearchParams();
  const local = isDesktopLocalMode();
  const [email, setEmail] = useState(rememberedEmail);
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(() => rememberedEmail() !== '');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  if (auth.user && getToken() && !busy) return <Navigate to={auth.hasWorkingContext ? '/' : '/context'} replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    rememberEmail(remember, email);
    setBusy(true);
    try {
      const outcome = await auth.login(email, password);
      // Stay busy: the page is leaving, and the signed-in redirect must not overtake this one.
      navigate(outcome.homePath, { replace: true });
    } catch (failure) {
      setError(errorText(failure, 'Login failed'));
      setBusy(false);
    }
  };

  const sso = params.get('sso') ?? '';
  const driver = loadDesktopSetup().local?.driver === 'sqlite' ? 'SQLite' : 'MySQL';

  return (
    <AuthFrame>
      <h1 className="auth-title">Welcome back</h1>
      <p className="auth-lede">
        {local
          ? 'Sign in with the administrator email and password for this Local desktop.'
          : 'Sign in to continue to your KyD Accounts workspace.'}
      </p>

      {local ? null : (
        <div className="sso-block">
          <button type="button" className="btn btn-secondary btn-block" disabled={busy} onClick={() => void startSso(setError)}>
            Continue with Corvane
          </button>
          {sso === 'failed' ? (
            <p className="error-line" role="alert">
              Sign-in did not finish. Use Continue with Corvane, or open KyD Accounts from Corvane.
            </p>
          ) : sso !== '' ? (
            <p className="error-line" role="alert">
              This Corvane account cannot use this product. Ask an administrator to assign access.
            </p>
          ) : null}
          <div className="auth-divider">
            <span>or sign in with email</span>
          </div>
        </div>
      )}

      {error ? (
        <p className="error-line auth-error" role="alert">
          {error}
        </p>
      ) : null}

      <form className="login-form auth-form" onSubmit={submit} noValidate>
        <label className="field" htmlFor="login-email">
          <span className="field-label">Work email</span>
          <input
            id="login-email"
            className="input"
            type="email"
            autoComplete="username"
            placeholder="you@company.com"
            value={email}
            autoFocus={rememberedEmail() === ''}
            onChange={(event) => setEmail(event.target.value)}
          />
        </label>
        <div className="field">
          <div className="field-label-row">
            <label className="field-label" htmlFor="login-password">
              Password
            </label>
            {local ? null : (
              <Link to="/forgot-password" className="field-link">
                Forgot password?
              </Link>
            )}
          </div>
          <PasswordInput
            id="login-password"
            value={password}
            onChange={setPassword}
            autoComplete="current-password"
            autoFocus={rememberedEmail() !== ''}
          />
        </div>
        <label className="check">
          <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
          <span>
            <span className="check-label">Remember me on this device</span>
            <span className="field-hint">Fills your email next time. Leave it off on a shared or public computer.</span>
          </span>
        </label>
        <button type="submit" className="btn btn-primary btn-block btn-large" disabled={busy}>
          {busy ? 'Signing in…' : 'Sign in'}
        </button>
      </form>

      <div className="auth-footer">
        {local ? (
          <p>
            Local desktop uses accounts in your {driver} database. Password reset is managed by your administrator — not
            Corvane.
          </p>
        ) : (
          <>
            <p>
              No account, or locked out? <Link to="/forgot-password">Reset your password</Link> or ask your Accounts
              administrator.
            </p>
            <p>
              <Link to="/welcome">{branding.login.backLabel || 'About KyD Accounts'}</Link>
            </p>
          </>
        )}
      </div>
    </AuthFrame>
  );
}

function CreateAdministrator() {
  const auth = useAuth();
  const navigate = useNavigate();
  const [name, setName] = useState('Administrator');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const problems = passwordProblems(password);
  const mismatch = confirm !== '' && confirm !== password;
  const ready = name.trim() !== '' && email.includes('@') && problems.length === 0 && password === confirm && !busy;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    setError('');
    setBusy(true);
    try {
      const reply = await api<SignInReply | null>('/auth/bootstrap-admin', {
        method: 'POST',
        raw: true,
        company: false,
        body: JSON.stringify({ name: name.trim(), email: email.trim().toLowerCase(), password }),
      });
      if (!reply || !reply.user || typeof reply.token !== 'string' || reply.token === '') {
        throw new Error('Could not create administrator.');
      }
      await auth.completeSsoLogin(reply);
      navigate('/', { replace: true });
    } catch (failure) {
      setError(errorText(failure, 'Could not create administrator.'));
      setBusy(false);
    }
  };

  return (
    <AuthFrame>
      <h1 className="auth-title">Create administrator</h1>
      <p className="auth-lede">Create the first administrator for this deployment.</p>
      <form className="login-form auth-form" onSubmit={submit} noValidate>
        <label className="field" htmlFor="admin-name">
          <span className="field-label">Full name</span>
          <input id="admin-name" className="input" value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
        </label>
        <label className="field" htmlFor="admin-email">
          <span className="field-label">Work email</span>
          <input
            id="admin-email"
            className="input"
            type="email"
            autoComplete="username"
            placeholder="admin@company.com"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </label>
        <div className="field">
          <label className="field-label" htmlFor="admin-password">
            Password
          </label>
          <PasswordInput id="admin-password" value={password} onChange={setPassword} autoComplete="new-password" />
        </div>
        <div className="field">
          <label className="field-label" htmlFor="admin-confirm">
            Confirm password
          </label>
          <PasswordInput id="admin-confirm" value={confirm} onChange={setConfirm} autoComplete="new-password" />
        </div>
        <PolicyHints />
        {password !== '' && problems.length > 0 ? (
          <p className="field-error" role="status">
            {problems.map((problem) => problem.message).join('. ')}
          </p>
        ) : null}
        {mismatch ? <p className="field-error">Passwords do not match.</p> : null}
        <button type="submit" className="btn btn-primary btn-block btn-large" disabled={!ready}>
          {busy ? 'Creating…' : 'Create administrator'}
        </button>
      </form>
      {error ? (
        <p className="error-line" role="alert">
          {error}
        </p>
      ) : null}
    </AuthFrame>
  );
}
