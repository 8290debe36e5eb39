// The public pages of the web edition: forgot password, reset password and
// e-mail verification. They post with plain fetches (no token, no time-out).
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { resolveApiBase } from '../api/client';

async function publicPost(
  path: string,
  body: unknown,
): Promise<{ ok: boolean; error: string | null; reply: Record<string, unknown> | null }> {
  const response = await fetch(`${resolveApiBase()}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  let error: string | null = null;
  let reply: Record<string, unknown> | null = null;
  try {
    const parsed = (await response.json()) as unknown;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) reply = parsed as Record<string, unknown>;
    if (reply && typeof reply.error === 'string') error = reply.error;
  } catch {
    error = null;
  }
  return { ok: response.ok, error, reply };
}

function PublicCard({ title, lede, children }: { title: string; lede?: string; children: ReactNode }) {
  return (
    <section className="page public-auth">
      <div className="card public-auth-card">
        <h1 className="auth-title">{title}</h1>
        {lede ? <p className="auth-lede">{lede}</p> : null}
        {children}
      </div>
    </section>
  );
}

export function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [sent, setSent] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    // The page never says whether the address is known. A server that cannot
    // send mail says so, and the page shows that instead of promising a link.
    let notice = 'If that email is registered, a reset link is on its way.';
    try {
      const { reply } = await publicPost('/public/forgot-password', { email: email.trim() });
      if (reply?.mailConfigured === false && typeof reply.message === 'string' && reply.message !== '') notice = reply.message;
    } catch {
      // unreachable server: the usual sentence
    }
    setBusy(false);
    setSent(notice);
  };
  return (
    <PublicCard title="Forgot password" lede="Enter the email you sign in with and we will send you a link to choose a new password.">
      {sent !== null ? (
        <p className="notice-line" role="status">
          {sent}
        </p>
      ) : (
        <form className="auth-form" onSubmit={submit} noValidate>
          <label className="field">
            <span className="field-label">Email</span>
            <input className="input" type="email" autoComplete="email" value={email} onChange={(event) => setEmail(event.target.value)} />
          </label>
          <button type="submit" className="btn btn-primary btn-block" disabled={busy || email.trim() === ''}>
            Send reset link
          </button>
        </form>
      )}
      <p className="auth-footer">
        <Link to="/login">Back to sign in</Link>
      </p>
    </PublicCard>
  );
}

export function ResetPasswordPage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const token = params.get('token') ?? '';
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!token || password.length < 10) return;
    setError('');
    setBusy(true);
    try {
      const result = await publicPost('/public/reset-password', { token, password });
      if (!result.ok) {
        setError(result.error ?? 'Reset failed');
        setBusy(false);
        return;
      }
      navigate('/login', { replace: true });
    } catch {
      setError('Reset failed');
      setBusy(false);
    }
  };
  return (
    <PublicCard title="Reset password" lede="Choose a new password of at least 10 characters.">
      <form className="auth-form" onSubmit={submit} noValidate>
        <label className="field">
          <span className="field-label">New password</span>
          <input
            className="input"
            type="password"
            autoComplete="new-password"
            minLength={10}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        <button type="submit" className="btn btn-primary btn-block" disabled={!token || busy || password.length < 10}>
          Update password
        </button>
      </form>
      {error ? (
        <p className="error-line" role="alert">
          {error}
        </p>
      ) : null}
      <p className="auth-footer">
        <Link to="/login">Back to sign in</Link>
      </p>
    </PublicCard>
  );
}

export function VerifyEmailPage() {
  const [params] = useSearchParams();
  const token = params.get('token') ?? '';
  const [state, setState] = useState<{ done: boolean; error: string | null }>({ done: false, error: null });
  const ran = useRef(false);
  useEffect(() => {
    if (!token || ran.current) return;
    ran.current = true;
    publicPost('/public/verify-email', { token })
      .then((result) => setState({ done: true, error: result.ok ? null : (result.error ?? 'Verification failed') }))
      .catch(() => setState({ done: true, error: 'Verification failed' }));
  }, [token]);
  let message: string;
  if (!token) message = 'Missing verification token';
  else if (!state.done) message = 'Confirming…';
  else message = state.error ?? 'Email verified. You can sign in.';
  return (
    <PublicCard title="Verify e-mail">
      <p className={state.error || !token ? 'error-line' : 'notice-line'} role="status">
        {message}
      </p>
      <p className="auth-footer">
        <Link to="/login">Sign in</Link>
      </p>
    </PublicCard>
  );
}
