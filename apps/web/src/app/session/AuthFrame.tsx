// The two-panel frame of the sign-in pages: the brand panel on the left, the
// form panel on the right, and the copyright line.
import { useState, type ReactNode } from 'react';
import { useBranding } from '../branding/BrandingProvider';
import { LogoImage } from '../../shared/ui/Card';
import { isDesktopLocalMode } from '../../desktop/setupRecord';
import { PASSWORD_HINTS } from './passwordPolicy';

const MODULE_TAGS = ['Ledgers', 'Vouchers', 'Invoices', 'GST / VAT', 'Reports', 'Multi-company'];

const FEATURES: [string, string][] = [
  ['Double-entry books', 'Groups, ledgers and vouchers that always balance, with a day book you can trust.'],
  ['Invoices that add up', 'Sales and purchase documents with tax, totals and amounts in words, ready to print.'],
  ['GST and VAT returns', 'GSTR-1, GSTR-3B and the UAE VAT 201 prepared from the entries you already made.'],
  ['Statements on demand', 'Trial balance, profit and loss and balance sheet for any period and branch.'],
  ['Roles that fit the team', 'Operators, managers and auditors each see exactly what their role allows.'],
];

const BADGES = ['Multi-company & branches', 'GST / VAT ready', 'Audit trail on every change'];

export function Copyright() {
  const { branding } = useBranding();
  return (
    <p className="auth-copyright">
      © {new Date().getFullYear()} {branding.legalName}
    </p>
  );
}

/** The brand panel: product, headline, module tags, feature blurbs and badges. */
export function BrandPanel({ children }: { children?: ReactNode }) {
  const { branding } = useBranding();
  const local = isDesktopLocalMode();
  return (
    <aside className="auth-brand" aria-label="About KyD Accounts">
      <div className="auth-brand-logos">
        <LogoImage src={branding.logoUrl} alt={branding.displayName} className="auth-brand-logo" />
        {local ? null : <LogoImage src="/erplogo.png" alt="Vantorbix" className="auth-brand-logo auth-brand-logo-platform" />}
      </div>
      <p className="auth-eyebrow">KyD Accounts</p>
      {children ?? (
        <>
          <h2 className="auth-headline">Books, invoices, and tax compliance — together.</h2>
          <ul className="auth-tags" aria-label="Modules">
            {MODULE_TAGS.map((tag) => (
              <li key={tag}>{tag}</li>
            ))}
          </ul>
          <ul className="auth-features">
            {FEATURES.map(([title, text]) => (
              <li key={title}>
                <strong>{title}</strong>
                <span>{text}</span>
              </li>
            ))}
          </ul>
          <ul className="auth-badges">
            {BADGES.map((badge) => (
              <li key={badge}>{badge}</li>
            ))}
          </ul>
        </>
      )}
    </aside>
  );
}

/** The brand panel of the forced password change: tagline and the numbered policy. */
export function PolicyBrandPanel() {
  const { branding } = useBranding();
  return (
    <BrandPanel>
      <h2 className="auth-headline">{branding.productTagline}</h2>
      <h3 className="auth-subheadline">Choose a new password</h3>
      <p className="auth-brand-copy">
        Your password was issued by an administrator, so it has to be replaced before you can continue. Pick something only
        you know.
      </p>
      <ol className="auth-policy">
        {PASSWORD_HINTS.map((hint, index) => (
          <li key={hint}>
            <span className="auth-policy-number">{String(index + 1).padStart(2, '0')}</span>
            {hint}
          </li>
        ))}
      </ol>
    </BrandPanel>
  );
}

export function AuthFrame({ brand, children }: { brand?: ReactNode; children: ReactNode }) {
  return (
    <div className="auth-page">
      {brand ?? <BrandPanel />}
      <main className="auth-panel">
        <div className="auth-card">{children}</div>
        <Copyright />
      </main>
    </div>
  );
}

/** The four policy hints as a compact list under a password field. */
export function PolicyHints() {
  return (
    <ul className="policy-hints">
      {PASSWORD_HINTS.map((hint) => (
        <li key={hint}>{hint}</li>
      ))}
    </ul>
  );
}

/** A password input with its show/hide toggle. */
export function PasswordInput(props: {
  id: string;
  value: string;
  onChange(value: string): void;
  autoComplete: string;
  autoFocus?: boolean;
}) {
  const [shown, setShown] = useState(false);
  return (
    <div className="password-input">
      <input
        id={props.id}
        className="input"
        type={shown ? 'text' : 'password'}
        value={props.value}
        autoComplete={props.autoComplete}
        autoFocus={props.autoFocus}
        onChange={(event) => props.onChange(event.target.value)}
      />
      <button
        type="button"
        className="password-toggle"
        aria-label={shown ? 'Hide password' : 'Show password'}
        aria-pressed={shown}
        data-enter-default
        onClick={() => setShown((value) => !value)}
      >
        {shown ? 'Hide' : 'Show'}
      </button>
    </div>
  );
}
