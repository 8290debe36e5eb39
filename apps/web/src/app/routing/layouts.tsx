// Layout routes. The shell with its menus and the POS layout are built by
// their own modules; these frames hold the routed page until then.
import { useEffect } from 'react';
import { Link, Navigate, Outlet } from 'react-router';
import { useBranding } from '../branding/BrandingProvider';
import { useHeaderTheme } from '../device/HeaderThemeProvider';
import { homePathOf, useAuth } from '../session/auth';
import { CenteredCard, LogoImage } from '../../shared/ui/Card';
import { ContextSwitcher } from '../context/ContextSwitcher';

function Copyright() {
  const { branding } = useBranding();
  return (
    <footer className="copyright">
      © {new Date().getFullYear()} {branding.legalName}
    </footer>
  );
}

/** Plain frame for selection and administration pages before a context exists. */
export function PreShellLayout() {
  const { branding } = useBranding();
  return (
    <div className="preshell">
      <header className="preshell-header">
        <LogoImage src={branding.logoUrl} alt={branding.displayName} className="brand-logo" />
        <span className="brand-name">{branding.displayName}</span>
      </header>
      <main className="preshell-main">
        <Outlet />
      </main>
      <Copyright />
    </div>
  );
}

/** The application shell frame (menus come with the navigation module). */
export function ShellLayout() {
  const { branding } = useBranding();
  const { background } = useHeaderTheme();
  return (
    <div className="app-shell">
      <header className="shell-header" style={{ background }}>
        <Link to="/" className="brand-lockup">
          <LogoImage src={branding.logoUrl} alt={branding.displayName} className="brand-logo" />
          <span className="brand-name">{branding.displayName}</span>
        </Link>
        <ContextSwitcher />
      </header>
      <main className="shell-main">
        <Outlet />
      </main>
    </div>
  );
}

export function PosLayout() {
  return (
    <div className="pos-layout">
      <main className="shell-main">
        <Outlet />
      </main>
    </div>
  );
}

/** Frame of the public pages of the web edition. */
export function PublicLayout() {
  const { branding, loading } = useBranding();
  const auth = useAuth();
  if (loading || auth.loading) return <CenteredCard title="Loading…" />;
  if (auth.user) return <Navigate to={auth.company ? homePathOf(auth) : '/companies'} replace />;
  if (branding.landing.layout !== 'product-site') return <Navigate to="/welcome" replace />;
  return (
    <div className="public-site">
      <header className="public-header">
        <Link to="/welcome" className="brand-lockup">
          <LogoImage src={branding.logoUrl} alt={branding.displayName} className="brand-logo" />
          <span className="brand-name">{branding.displayName}</span>
        </Link>
        <nav className="public-nav" aria-label="Primary">
          {branding.landing.nav.map((entry) => (
            <a key={`${entry.label}-${entry.href}`} href={entry.href}>
              {entry.label}
            </a>
          ))}
          <Link to="/login" className="btn btn-primary btn-small">
            Sign in
          </Link>
        </nav>
      </header>
      <main className="public-main">
        <Outlet />
      </main>
      <Copyright />
    </div>
  );
}

export const MARKETING_PAGES: Record<string, string> = {
  '/features': 'https://vantorbix.com/features',
  '/industries': 'https://vantorbix.com/industries',
  '/resources': 'https://vantorbix.com/resources',
  '/contact': 'https://vantorbix.com/contact',
  '/request-demo': 'https://vantorbix.com/request-demo',
  '/talk-to-sales': 'https://vantorbix.com/talk-to-sales',
};

export function ExternalRedirect({ to }: { to: string }) {
  useEffect(() => {
    window.location.replace(to);
  }, [to]);
  return <CenteredCard title="Redirecting to Vantorbix…" />;
}
