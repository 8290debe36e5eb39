// The forced password change: shown by the session guard in place of every
// route while the user's password was issued by an administrator.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from './auth';
import { AuthFrame, PasswordInput, PolicyBrandPanel } from './AuthFrame';
import { passwordProblems } from './passwordPolicy';

export function ForcedPasswordChange() {
  const auth = useAuth();
  const navigate = useNavigate();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const problems = passwordProblems(next);
  const ready = current !== '' && next !== '' && problems.length === 0 && next === confirm && !busy;
  const formRef = useRef<HTMLFormElement>(null);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!ready) return;
    setError('');
    setBusy(true);
    try {
      const outcome = await auth.changePassword(current, next);
      navigate(outcome.homePath, { replace: true });
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Could not change the password');
    } finally {
      setBusy(false);
    }
  };

  // Alt+A saves, as on every form.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.altKey && !event.ctrlKey && !event.metaKey && event.key.toLowerCase() === 'a') {
        event.preventDefault();
        formRef.current?.requestSubmit();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <AuthFrame brand={<PolicyBrandPanel />}>
      <h1 className="auth-title">New password</h1>
      <p className="auth-lede">
        Signed in as {auth.user?.email}. Changing this signs you straight into your workspace.
      </p>
      <form ref={formRef} className="login-form auth-form" onSubmit={submit} noValidate>
        <div className="field">
          <label className="field-label" htmlFor="current-password">
            Current or temporary password
          </label>
          <PasswordInput id="current-password" value={current} onChange={setCurrent} autoComplete="current-password" autoFocus />
        </div>
        <div className="field">
          <label className="field-label" htmlFor="new-password">
            New password
          </label>
          <PasswordInput id="new-password" value={next} onChange={setNext} autoComplete="new-password" />
          {next !== '' && problems.length > 0 ? (
            <ul className="policy-problems">
              {problems.map((problem) => (
                <li key={problem.code}>{problem.message}</li>
              ))}
            </ul>
          ) : null}
        </div>
        <div className="field">
          <label className="field-label" htmlFor="confirm-password">
            Confirm new password
          </label>
          <PasswordInput id="confirm-password" value={confirm} onChange={setConfirm} autoComplete="new-password" />
          {confirm !== '' && confirm !== next ? <p className="field-error">Passwords do not match</p> : null}
        </div>
        <button type="submit" className="btn btn-primary btn-block btn-large" disabled={!ready} aria-keyshortcuts="Alt+A">
          {busy ? 'Saving…' : 'Set password & continue'}
        </button>
      </form>
      {error ? (
        <p className="error-line" role="alert">
          {error}
        </p>
      ) : null}
      <p className="auth-footer">
        <button type="button" className="link-button" onClick={() => void auth.logout()}>
          Sign out instead
        </button>
      </p>
    </AuthFrame>
  );
}
