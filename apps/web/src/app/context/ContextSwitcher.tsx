// The working-context switcher of the shell header: company and branch menu,
// the current date (F2) and the financial year select.
import { useEffect, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { useAuth } from '../session/auth';
import { roleLabel } from '../permissions/catalog';
import { formatDate } from '../../shared/financialYear';
import { useCurrentDate } from './CurrentDateProvider';
import { useFinancialYears } from './FinancialYearProvider';

export function ContextSwitcher() {
  const auth = useAuth();
  const navigate = useNavigate();
  const { years, currentFy, setCurrent } = useFinancialYears();
  const { currentDate, openDatePicker } = useCurrentDate();
  const [menuOpen, setMenuOpen] = useState(false);
  const [switching, setSwitching] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && setMenuOpen(false);
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  if (!auth.company) return null;
  const company = auth.company;
  const dateFormat = typeof company.dateFormat === 'string' ? company.dateFormat : null;
  const home = auth.activeProduct ? '/accounting' : '/';

  return (
    <div className="context-bar">
      <div className="context-menu" ref={menuRef}>
        <button
          type="button"
          className="context-button"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
        >
          <span className="context-button-company">{company.name}</span>
          <span className="context-button-branch">{auth.activeLocation?.name ?? 'Select branch'}</span>
        </button>
        {menuOpen ? (
          <div className="context-dropdown" role="menu">
            {auth.user?.isSystemAdmin ? (
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenuOpen(false);
                  auth.switchCompany();
                  navigate('/companies/select');
                }}
              >
                Switch company
              </button>
            ) : null}
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenuOpen(false);
                navigate('/locations/select');
              }}
            >
              Switch branch…
            </button>
            {auth.locations.length > 1 ? (
              <>
                <div className="context-dropdown-label">Quick branch</div>
                {auth.locations.map((branch) => (
                  <button
                    key={branch.id}
                    type="button"
                    role="menuitem"
                    aria-current={auth.activeLocation?.id === branch.id}
                    onClick={() => {
                      setMenuOpen(false);
                      void Promise.resolve(auth.setActiveLocation(branch.id)).then(() => navigate(home));
                    }}
                  >
                    {branch.name}
                  </button>
                ))}
              </>
            ) : null}
          </div>
        ) : null}
      </div>

      <button type="button" className="context-date" onClick={openDatePicker} title="Change the current date (F2)">
        <span className="context-date-value">{formatDate(currentDate, dateFormat)}</span>
        <kbd>F2</kbd>
      </button>

      {years.length > 0 ? (
        <label className="context-fy">
          <span>FY</span>
          <select
            className="input"
            value={currentFy?.id ?? ''}
            disabled={switching}
            aria-label="Financial year"
            onChange={(event) => {
              const id = Number(event.target.value);
              setSwitching(true);
              setCurrent(id)
                .catch(() => undefined)
                .finally(() => setSwitching(false));
            }}
          >
            {years.map((year) => (
              <option key={year.id} value={year.id}>
                {year.name}
                {year.status === 'LOCKED' ? ' (Locked)' : year.status === 'CLOSED' ? ' (Closed)' : ''}
              </option>
            ))}
          </select>
          {currentFy ? (
            <span className={`badge badge-${currentFy.status === 'LOCKED' ? 'locked' : currentFy.status === 'OPEN' ? 'current' : 'closed'}`}>
              {currentFy.status === 'LOCKED' ? 'Locked' : currentFy.status === 'OPEN' ? 'Current' : currentFy.status}
            </span>
          ) : null}
        </label>
      ) : null}

      <Link to="/profile" className="user-chip" title="My profile">
        <span className="user-chip-name">{auth.user?.name}</span>
        <span className="user-chip-role">{roleLabel(auth.isOrgAdmin, auth.roleCodes, auth.membershipRole)}</span>
      </Link>
      <button type="button" className="btn btn-ghost btn-small" onClick={() => void auth.logout()}>
        Sign out
      </button>
    </div>
  );
}
