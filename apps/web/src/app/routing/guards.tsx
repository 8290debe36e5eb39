// Route guards, in the order they nest: session, workspace, (pre-shell
// layout), context, product, permission.
import { useEffect, useRef, useState } from 'react';
import { Navigate, Outlet, useLocation } from 'react-router';
import { homePathOf, useAuth } from '../session/auth';
import { isDesktopLocalMode } from '../../desktop/setupRecord';
import { CenteredCard } from '../../shared/ui/Card';
import { ForcedPasswordChange } from '../session/ForcedPasswordChange';

export function SessionGuard() {
  const auth = useAuth();
  if (auth.loading) return <CenteredCard title="Loading your workspace…" />;
  if (!auth.user) return <Navigate to="/login" replace />;
  if (auth.user.mustChangePassword) return <ForcedPasswordChange />;
  return <Outlet />;
}

export function WorkspaceGuard() {
  const auth = useAuth();
  const local = isDesktopLocalMode();
  const needsContext =
    !local && !auth.loading && auth.user !== null && !auth.user.isSystemAdmin && !auth.hasWorkingContext;
  const started = useRef(false);
  const [finished, setFinished] = useState(false);
  const { resolveAfterAuth } = auth;
  useEffect(() => {
    if (!needsContext || started.current) return;
    started.current = true;
    resolveAfterAuth()
      .catch(() => undefined)
      .finally(() => setFinished(true));
  }, [needsContext, resolveAfterAuth]);
  if (!local && needsContext && !finished) return <CenteredCard title="Preparing your workspace…" />;
  return <Outlet />;
}

export function ContextGuard() {
  const auth = useAuth();
  if (auth.loading) return <CenteredCard title="Loading…" />;
  if (!auth.company) return <Navigate to="/context" replace />;
  if (!auth.activeLocation) return <Navigate to="/locations/select" replace />;
  return <Outlet />;
}

/** Home path of a product code; accounting is the only product. */
export function productHomePath(_code: string): string {
  return '/accounting';
}

export function ProductGuard({ product }: { product: 'accounting' | 'platform' }) {
  const auth = useAuth();
  const { pathname } = useLocation();
  if (product === 'platform') {
    return auth.products.length > 0 ? <Outlet /> : <Navigate to="/context" replace />;
  }
  if (auth.products.includes('accounting')) return <Outlet />;
  let target = auth.products.length > 0 ? productHomePath(auth.products[0]) : '/context';
  if (target === pathname) target = '/context';
  return <Navigate to={target} replace />;
}

export function PermissionGuard({ permission, anyOf }: { permission?: string; anyOf?: string[] }) {
  const auth = useAuth();
  if (auth.loading) return <CenteredCard title="Loading…" />;
  const allowed =
    auth.isOrgAdmin || (anyOf ? auth.canAny(...anyOf) : permission ? auth.can(permission) : true);
  return allowed ? <Outlet /> : <Navigate to={homePathOf(auth)} replace />;
}

export function HomeRedirect() {
  const auth = useAuth();
  return <Navigate to={homePathOf(auth)} replace />;
}
