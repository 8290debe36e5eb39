// The single sign-on return: the tokens arrive in the URL fragment, which is
// removed from the address bar before anything else happens.
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { CenteredCard } from '../../shared/ui/Card';
import { useAuth } from './auth';

export function SsoReturnPage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const fragment = new URLSearchParams(window.location.hash.replace(/^#/, ''));
    const token = fragment.get('token');
    const userText = fragment.get('user');
    const refreshToken = fragment.get('refreshToken');
    let user: unknown = null;
    try {
      user = userText ? JSON.parse(userText) : null;
    } catch {
      user = null;
    }
    if (!token || !user) {
      navigate('/login?sso=failed', { replace: true });
      return;
    }
    window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
    auth
      .completeSsoLogin({ token, user, refreshToken: refreshToken ?? undefined })
      .then((outcome) => navigate(outcome.homePath, { replace: true }))
      .catch(() => navigate('/login?sso=failed', { replace: true }));
  }, [auth, navigate]);
  return <CenteredCard title="Signing you in…" />;
}
