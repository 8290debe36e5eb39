// The accounting home: where a user lands once the working context is chosen.
import { Link } from 'react-router';
import { useAuth } from '../app/session/auth';
import { useFinancialYears } from '../app/context/FinancialYearProvider';
import { useCurrentDate } from '../app/context/CurrentDateProvider';
import { formatDate } from '../shared/financialYear';

interface Tile {
  to: string;
  title: string;
  text: string;
  permission?: string;
  anyOf?: string[];
}

const TILES: Tile[] = [
  { to: '/vouchers/sales', title: 'Sales', text: 'Invoices, credit notes and receipts', permission: 'vouchers.view' },
  { to: '/vouchers/purchase', title: 'Purchases', text: 'Bills, debit notes and payments', permission: 'vouchers.view' },
  { to: '/vouchers/journal', title: 'Journals', text: 'Payment, receipt, contra and journal vouchers', permission: 'vouchers.view' },
  { to: '/masters/ledgers', title: 'Ledgers', text: 'Chart of accounts, customers and suppliers', permission: 'masters.ledgers.view' },
  { to: '/reports/day-book', title: 'Day book', text: 'Every voucher of a day, in order', permission: 'reports.accounting' },
  { to: '/reports/trial-balance', title: 'Trial balance', text: 'Balances of all ledgers for the period', permission: 'reports.accounting' },
  { to: '/gst', title: 'Tax returns', text: 'GST registers and returns, VAT 201', anyOf: ['gst.returns.view', 'reports.accounting'] },
  { to: '/settings/financial-year', title: 'Financial year', text: 'Working years, locks and year-end close' },
];

export function AccountingHome() {
  const auth = useAuth();
  const { currentFy } = useFinancialYears();
  const { currentDate } = useCurrentDate();
  const company = auth.company;
  const dateFormat = typeof company?.dateFormat === 'string' ? company.dateFormat : null;
  const tiles = TILES.filter((tile) =>
    tile.anyOf ? auth.canAny(...tile.anyOf) : tile.permission ? auth.can(tile.permission) : true,
  );
  const first = auth.user?.name.split(' ')[0] ?? '';

  return (
    <section className="page accounting-home">
      <header className="home-hero card">
        <div>
          <p className="home-eyebrow">Accounting</p>
          <h1 className="page-title">{company?.name}</h1>
          <p className="page-note">{first ? `Welcome, ${first}. ` : ''}Here is your working context for today.</p>
        </div>
        <dl className="home-facts">
          <div>
            <dt>Branch</dt>
            <dd>{auth.activeLocation?.name ?? '—'}</dd>
          </div>
          <div>
            <dt>Financial year</dt>
            <dd>{currentFy ? currentFy.name : '—'}</dd>
          </div>
          <div>
            <dt>Current date</dt>
            <dd>{formatDate(currentDate, dateFormat)}</dd>
          </div>
          <div>
            <dt>Currency</dt>
            <dd>{String(company?.currency ?? '—')}</dd>
          </div>
        </dl>
      </header>
      <ul className="home-tiles">
        {tiles.map((tile) => (
          <li key={tile.to}>
            <Link to={tile.to} className="home-tile">
              <span className="home-tile-title">{tile.title}</span>
              <span className="home-tile-text">{tile.text}</span>
            </Link>
          </li>
        ))}
      </ul>
    </section>
  );
}
