// Chooses between the main application and the phone layout, and carries the
// route across through the two path maps.
import { useEffect, useRef } from 'react';
import { Navigate, useLocation } from 'react-router';
import { useDeviceMode } from './device/DeviceModeProvider';
import { isDesktop } from '../desktop/bridge';
import { DesktopSetupGate } from '../desktop/SetupGate';
import { AuthProvider } from './session/AuthProvider';
import { MessagingProvider } from '../shared/messaging/MessagingProvider';
import { FinancialYearProvider } from './context/FinancialYearProvider';
import { CurrentDateProvider } from './context/CurrentDateProvider';
import { installEnterNavigation } from './keyboard/enterNavigation';
import { AppRoutes } from './routing/AppRoutes';
import { PhoneApp } from './routing/PhoneApp';
import { isPhonePath, phoneToMainPath } from './routing/pathMaps';
import { CenteredCard } from '../shared/ui/Card';
import { TestHooks } from './testHooks';
import { clockNow, logPerf } from '../shared/perf';

function EnterNavigation() {
  useEffect(() => installEnterNavigation(document), []);
  return null;
}

/** Logs "navigation <previous> → <path>" up to the second frame after a route change. */
function NavigationTimer() {
  const { pathname } = useLocation();
  const previous = useRef('(start)');
  useEffect(() => {
    const from = previous.current;
    previous.current = pathname;
    const started = clockNow();
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => logPerf(`navigation ${from} → ${pathname}`, clockNow() - started));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [pathname]);
  return null;
}

function MainApp() {
  return (
    <DesktopSetupGate>
      <AuthProvider>
        <MessagingProvider>
          <FinancialYearProvider>
            <CurrentDateProvider>
              <TestHooks />
              <EnterNavigation />
              <NavigationTimer />
              <AppRoutes />
            </CurrentDateProvider>
          </FinancialYearProvider>
        </MessagingProvider>
      </AuthProvider>
    </DesktopSetupGate>
  );
}

export function RootSwitch() {
  const device = useDeviceMode();
  const { pathname } = useLocation();
  if (!device.measured) return <CenteredCard title="Loading…" />;
  if (!isDesktop() && device.isPhone) return <PhoneApp />;
  if (isPhonePath(pathname)) return <Navigate to={phoneToMainPath(pathname)} replace />;
  return <MainApp />;
}
