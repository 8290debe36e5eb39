// Company creation: country defaults, tax system, identity and the first
// financial year. The API seeds the branch, roles, ledgers and tax types.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, Navigate, useNavigate } from 'react-router';
import { api } from '../api/client';
import { isDesktopLocalMode } from '../../desktop/setupRecord';
import { useAuth } from '../session/auth';
import { useMessaging } from '../../shared/messaging/MessagingProvider';

export type CountryCode = 'IN' | 'AE' | 'SA';
export type TaxSystem = 'GST' | 'VAT' | 'None';

export const COUNTRIES: { code: CountryCode; label: string }[] = [
  { code: 'IN', label: 'India (INR, FY Apr–Mar)' },
  { code: 'AE', label: 'UAE (AED, FY Jan–Dec)' },
  { code: 'SA', label: 'Saudi Arabia (SAR, FY Jan–Dec)' },
];

const COUNTRY_DEFAULTS: Record<CountryCode, { currency: string; tax: TaxSystem; state: string; taxCode: string }> = {
  IN: { currency: 'INR', tax: 'GST', state: 'Delhi', taxCode: 'IN_GST' },
  AE: { currency: 'AED', tax: 'VAT', state: 'Dubai', taxCode: 'AE_VAT' },
  SA: { currency: 'SAR', tax: 'VAT', state: 'Riyadh', taxCode: 'SA_VAT' },
};

const SYMBOLS: Record<string, string> = { INR: '₹', AED: 'AED', SAR: 'SAR', USD: '$', EUR: '€', GBP: '£' };

export const currencySymbol = (currency: string): string => SYMBOLS[currency] ?? currency;

/** Locale, date format and currency format of a country. */
export function countryFormats(country: CountryCode): { locale: string; dateFormat: string; currencyFormat: string } {
  if (country === 'IN') return { locale: 'en-IN', dateFormat: 'DD/MM/YYYY', currencyFormat: 'indian' };
  if (country === 'AE') return { locale: 'en-AE', dateFormat: 'DD/MM/YYYY', currencyFormat: 'western' };
  return { locale: 'en-US', dateFormat: 'MM/DD/YYYY', currencyFormat: 'western' };
}

/** The first year start of a country when the API cannot say: April in India, January in the Gulf. */
export function fallbackYearStart(country: CountryCode, today: Date = new Date()): string {
  const year = today.getFullYear();
  if (country !== 'IN') return `${year}-01-01`;
  return `${today.getMonth() >= 3 ? year : year - 1}-04-01`;
}

export interface CompanyForm {
  country: CountryCode;
  tax: TaxSystem;
  currency: string;
  currencySymbol: string;
  name: string;
  shortName: string;
  address: string;
  state: string;
  phone: string;
  tin: string;
  gstin: string;
  vatNumber: string;
  fyStart: string;
}

/** The POST /companies body of a filled form. */
export function companyBody(form: CompanyForm): Record<string, unknown> {
  const formats = countryFormats(form.country);
  const blankToNull = (value: string) => (value.trim() === '' ? null : value.trim());
  return {
    name: form.name.trim(),
    shortName: form.shortName.trim(),
    address: form.address.trim(),
    state: form.state.trim(),
    phone: blankToNull(form.phone),
    tin: blankToNull(form.tin),
    gstin: form.tax === 'GST' ? blankToNull(form.gstin.toUpperCase()) : null,
    vatNumber: form.tax === 'VAT' ? blankToNull(form.vatNumber) : null,
    country: form.country,
    currency: form.currency,
    currencySymbol: form.currencySymbol.trim() || currencySymbol(form.currency),
    ...formats,
    fyStart: form.fyStart,
    booksFrom: form.fyStart,
    taxRegime: form.tax === 'GST' ? 'in_gst' : form.tax === 'VAT' ? (form.country === 'SA' ? 'sa_vat' : 'ae_vat') : 'none',
    taxSystemCode: form.tax === 'None' ? null : COUNTRY_DEFAULTS[form.country].taxCode,
    gstEnabled: form.tax === 'GST',
    vatEnabled: form.tax === 'VAT',
    hsnMandatory: form.tax === 'GST',
  };
}

const TAX_OPTIONS: { value: TaxSystem; title: string; text: string }[] = [
  { value: 'GST', title: 'GST', text: 'India — CGST / SGST / IGST from tax groups' },
  { value: 'VAT', title: 'VAT', text: 'UAE / Saudi — standard / zero / exempt rates' },
  { value: 'None', title: 'None', text: 'No automatic tax on invoices' },
];

function initialForm(): CompanyForm {
  return {
    country: 'IN',
    tax: 'GST',
    currency: 'INR',
    currencySymbol: '₹',
    name: '',
    shortName: '',
    address: '',
    state: 'Delhi',
    phone: '',
    tin: '',
    gstin: '',
    vatNumber: '',
    fyStart: fallbackYearStart('IN'),
  };
}

export function CompanyCreatePage() {
  const auth = useAuth();
  const navigate = useNavigate();
  const messaging = useMessaging();
  const [form, setForm] = useState<CompanyForm>(initialForm);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const formRef = useRef<HTMLFormElement>(null);
  // The tenant-administrator flag may still be loading; ask once before sending the user away.
  const [tenantAdmin, setTenantAdmin] = useState<boolean | null>(null);
  const allowed = auth.user?.isSystemAdmin === true || auth.isTenantAdmin || tenantAdmin === true;
  useEffect(() => {
    if (allowed || tenantAdmin !== null || auth.loading) return;
    if (isDesktopLocalMode()) {
      setTenantAdmin(false);
      return;
    }
    api<{ isTenantAdmin?: unknown } | null>('/tenants/me', { company: false })
      .then((reply) => setTenantAdmin(reply?.isTenantAdmin === true))
      .catch(() => setTenantAdmin(false));
  }, [allowed, tenantAdmin, auth.loading]);

  const set = <K extends keyof CompanyForm>(key: K, value: CompanyForm[K]) => setForm((previous) => ({ ...previous, [key]: value }));

  useEffect(() => {
    let live = true;
    const country = form.country;
    const defaults = COUNTRY_DEFAULTS[country];
    setForm((previous) => ({
      ...previous,
      currency: defaults.currency,
      currencySymbol: currencySymbol(defaults.currency),
      tax: defaults.tax,
      state: defaults.state,
      fyStart: fallbackYearStart(country),
    }));
    api<{ fyStart?: unknown } | null>(`/companies/defaults?country=${country}`, { company: false })
      .then((reply) => {
        if (live && typeof reply?.fyStart === 'string' && reply.fyStart.length >= 10) {
          const fyStart = reply.fyStart.slice(0, 10);
          setForm((previous) => (previous.country === country ? { ...previous, fyStart } : previous));
        }
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [form.country]);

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

  if (!auth.loading && !allowed && tenantAdmin === false) return <Navigate to="/companies/select" replace />;

  const ready = form.name.trim() !== '' && form.shortName.trim() !== '' && form.fyStart !== '' && !busy;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    setError('');
    setBusy(true);
    try {
      const reply = await api<{ company?: { id?: unknown; name?: unknown } } | null>('/companies', {
        method: 'POST',
        company: false,
        body: JSON.stringify(companyBody(form)),
      });
      const id = Number(reply?.company?.id);
      if (!Number.isFinite(id)) throw new Error('Could not create company');
      await auth.refreshContexts().catch(() => null);
      const outcome = await auth.openCompany(id);
      const name = typeof reply?.company?.name === 'string' ? reply.company.name : form.name.trim();
      messaging.success(`${name} is ready`, 'Company created');
      navigate(outcome.needsLocation ? '/locations/select' : outcome.homePath, { replace: true });
    } catch (failure) {
      const message = failure instanceof Error && failure.message ? failure.message : 'Could not create company';
      setError(message);
      messaging.error(message);
      setBusy(false);
    }
  };

  const taxName = COUNTRY_DEFAULTS[form.country].tax;

  return (
    <section className="page selection-page">
      <header className="selection-header">
        <div>
          <h1 className="page-title">New company</h1>
          <p className="page-note">Set up the books file. Ledgers, tax types and the first branch are created for you.</p>
        </div>
        <div className="button-row">
          <Link to="/companies/select" className="btn btn-ghost">
            Cancel
          </Link>
        </div>
      </header>

      <form ref={formRef} className="card company-create-form" onSubmit={submit} noValidate>
        <fieldset className="fieldset">
          <legend className="fieldset-legend">Country and tax</legend>
          <div className="field-row">
            <label className="field field-grow">
              <span className="field-label">Operating country</span>
              <select className="input" value={form.country} onChange={(event) => set('country', event.target.value as CountryCode)}>
                {COUNTRIES.map((country) => (
                  <option key={country.code} value={country.code}>
                    {country.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="field field-narrow">
              <span className="field-label">Currency symbol</span>
              <input
                className="input"
                value={form.currencySymbol}
                maxLength={8}
                onChange={(event) => set('currencySymbol', event.target.value)}
              />
            </label>
          </div>
          <div className="field">
            <span className="field-label" id="tax-system-label">
              Tax system
            </span>
            <div className="radio-cards" role="radiogroup" aria-labelledby="tax-system-label">
              {TAX_OPTIONS.map((option) => (
                <label key={option.value} className={`radio-card${form.tax === option.value ? ' is-selected' : ''}`}>
                  <input
                    type="radio"
                    name="tax-system"
                    value={option.value}
                    checked={form.tax === option.value}
                    onChange={() => set('tax', option.value)}
                  />
                  <span className="radio-card-title">{option.title}</span>
                  <span className="radio-card-text">{option.text}</span>
                </label>
              ))}
            </div>
            <span className="field-hint">
              Defaults to {taxName}. Override only if the business requires a different system.
            </span>
          </div>
        </fieldset>

        <fieldset className="fieldset">
          <legend className="fieldset-legend">Company</legend>
          <div className="field-row">
            <label className="field field-grow">
              <span className="field-label">Company name</span>
              <input className="input" required maxLength={40} value={form.name} onChange={(event) => set('name', event.target.value)} />
            </label>
            <label className="field field-grow">
              <span className="field-label">Short name</span>
              <input
                className="input"
                required
                maxLength={20}
                value={form.shortName}
                onChange={(event) => set('shortName', event.target.value)}
              />
            </label>
          </div>
          <label className="field">
            <span className="field-label">Address</span>
            <input
              className="input"
              placeholder="Street, area, city — shown on invoices"
              value={form.address}
              onChange={(event) => set('address', event.target.value)}
            />
          </label>
          <div className="field-row">
            <label className="field field-grow">
              <span className="field-label">State</span>
              <input className="input" value={form.state} onChange={(event) => set('state', event.target.value)} />
            </label>
            <label className="field field-grow">
              <span className="field-label">Phone</span>
              <input className="input" type="tel" value={form.phone} onChange={(event) => set('phone', event.target.value)} />
            </label>
          </div>
          <div className="field-row">
            <label className="field field-grow">
              <span className="field-label">TIN</span>
              <input className="input" value={form.tin} maxLength={40} onChange={(event) => set('tin', event.target.value)} />
            </label>
            {form.tax === 'GST' ? (
              <label className="field field-grow">
                <span className="field-label">GSTIN</span>
                <input
                  className="input input-mono"
                  maxLength={20}
                  placeholder="Optional — 15-character GSTIN"
                  value={form.gstin}
                  onChange={(event) => set('gstin', event.target.value.toUpperCase())}
                />
              </label>
            ) : null}
            {form.tax === 'VAT' ? (
              <label className="field field-grow">
                <span className="field-label">VAT number</span>
                <input
                  className="input input-mono"
                  placeholder="Optional — Tax Registration Number"
                  value={form.vatNumber}
                  onChange={(event) => set('vatNumber', event.target.value)}
                />
              </label>
            ) : null}
          </div>
        </fieldset>

        <fieldset className="fieldset">
          <legend className="fieldset-legend">Books</legend>
          <label className="field field-date">
            <span className="field-label">Financial year start</span>
            <input className="input" type="date" required value={form.fyStart} onChange={(event) => set('fyStart', event.target.value)} />
          </label>
          <p className="field-hint">You can upload the company logo later from Settings.</p>
        </fieldset>

        {error ? (
          <p className="error-line" role="alert">
            {error}
          </p>
        ) : null}

        <div className="actions">
          <Link to="/companies/select" className="btn btn-ghost">
            Cancel
          </Link>
          <button type="submit" className="btn btn-primary" disabled={!ready} aria-keyshortcuts="Alt+A">
            {busy ? 'Creating…' : 'Create company'}
          </button>
        </div>
      </form>
    </section>
  );
}
