// The branding record: the normalised content of /branding.json, filled from
// the built-in defaults field by field.

export interface TitledText {
  title: string;
  text: string;
}

export interface LandingSections {
  about: { kicker: string; title: string; body: string } | null;
  services: { kicker: string; title: string; lede: string; items: TitledText[] } | null;
  packages: {
    kicker: string;
    title: string;
    lede: string;
    items: { title: string; price: string; text: string; features: string[] }[];
  } | null;
  benefits: { kicker: string; title: string; items: TitledText[] } | null;
  whyChoose: { kicker: string; title: string; lede: string; items: string[] } | null;
  howItWorks: { kicker: string; title: string; steps: TitledText[] } | null;
  brands: { kicker: string; title: string; lede: string; items: string[] } | null;
  faqs: { kicker: string; title: string; items: { question: string; answer: string }[] } | null;
}

export interface LandingCopy {
  headline: string;
  lede: string;
  ctaPrimary: string;
  ctaSecondary: string;
  websiteLabel: string;
  websiteUrl: string;
  showSolutions: boolean;
  solutionsSectionKicker: string;
  solutionsSectionTitle: string;
  solutionsSectionLede: string;
  footerBlurb: string;
  showProductShots: boolean;
  showQuote: boolean;
}

export interface LandingOptional {
  email: string | null;
  phone: string | null;
  phoneAlt: string | null;
  address: string | null;
  ratingLabel: string | null;
  trustLine: string | null;
  heroStat: string | null;
  quote: string | null;
  quoteAuthor: string | null;
  quoteRole: string | null;
}

export type Landing = LandingCopy &
  LandingOptional &
  LandingSections & {
    layout: 'product-site' | 'default';
    extraLinks: unknown[];
    solutions: TitledText[];
    nav: { label: string; href: string }[];
  };

export interface LoginCopy {
  title: string;
  copy: string;
  backLabel: string;
  prefillDemoCredentials: boolean;
}

export interface Branding {
  slug: string;
  displayName: string;
  legalName: string;
  domain: string;
  locale: string;
  logoUrl: string;
  primaryColor: string;
  primaryColorDark: string;
  documentTitle: string;
  productTagline: string;
  landing: Landing;
  login: LoginCopy;
  poweredBy: { text: string; url: string };
}

export const PLATFORM_LOGO = '/erplogo.png';

const DEFAULT_LANDING: Landing = {
  layout: 'default',
  headline: 'Accounting and inventory, in one calm place',
  lede: 'Books, GST and VAT returns, stock and point of sale for growing businesses in India and the Gulf.',
  ctaPrimary: 'Sign in',
  ctaSecondary: 'Talk to sales',
  websiteLabel: 'vantorbix.com',
  websiteUrl: 'https://vantorbix.com',
  showSolutions: true,
  solutionsSectionKicker: 'Solutions',
  solutionsSectionTitle: 'Everything the finance desk needs',
  solutionsSectionLede: 'From the first voucher to the year-end balance sheet.',
  footerBlurb: 'Vantorbix builds accounting software for small and medium businesses.',
  showProductShots: false,
  showQuote: false,
  email: null,
  phone: null,
  phoneAlt: null,
  address: null,
  ratingLabel: null,
  trustLine: null,
  heroStat: null,
  quote: null,
  quoteAuthor: null,
  quoteRole: null,
  extraLinks: [],
  solutions: [
    { title: 'Accounting', text: 'Vouchers, ledgers, day book, trial balance and statements.' },
    { title: 'Tax', text: 'GST registers and returns for India, VAT 201 for the UAE.' },
    { title: 'Inventory', text: 'Items, branches, stock and the point of sale.' },
  ],
  nav: [],
  about: null,
  services: null,
  packages: null,
  benefits: null,
  whyChoose: null,
  howItWorks: null,
  brands: null,
  faqs: null,
};

export const DEFAULT_BRANDING: Branding = {
  slug: 'main',
  displayName: 'Vantorbix',
  legalName: 'Vantorbix FZE LLC',
  domain: 'vantorbix.com',
  locale: 'Dubai, United Arab Emirates',
  logoUrl: PLATFORM_LOGO,
  primaryColor: '#7e14ff',
  primaryColorDark: '#6a0fd6',
  documentTitle: 'Vantorbix Accounting',
  productTagline: 'Accounting books & tax',
  landing: DEFAULT_LANDING,
  login: {
    title: '',
    copy: 'Authenticate, then select your organisation and branch before working in the ERP.',
    backLabel: 'Back to Vantorbix',
    prefillDemoCredentials: false,
  },
  poweredBy: { text: 'Powered by Vantorbix — vantorbix.com', url: 'https://vantorbix.com' },
};

type Bag = Record<string, unknown>;

function asObject(value: unknown): Bag | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : null;
}

const str = (value: unknown, fallback: string) => String(value || fallback);
const text = (value: unknown) => String(value || '');

function titled(items: unknown, key: 'title' | 'question' = 'title'): Bag[] {
  if (!Array.isArray(items)) return [];
  return items.map(asObject).filter((item): item is Bag => item !== null && text(item[key]) !== '');
}

const titledTexts = (items: unknown): TitledText[] =>
  titled(items).map((item) => ({ title: text(item.title), text: text(item.text) }));

const strings = (items: unknown): string[] =>
  Array.isArray(items) ? items.filter((item) => typeof item === 'string') : [];

function section<T>(value: unknown, build: (section: Bag) => T): T | null {
  const bag = asObject(value);
  return bag ? build(bag) : null;
}

function normalizeSections(file: Bag): LandingSections {
  return {
    about: section(file.about, (s) => ({ kicker: text(s.kicker), title: text(s.title), body: text(s.body) })),
    services: section(file.services, (s) => ({
      kicker: text(s.kicker), title: text(s.title), lede: text(s.lede), items: titledTexts(s.items),
    })),
    packages: section(file.packages, (s) => ({
      kicker: text(s.kicker),
      title: text(s.title),
      lede: text(s.lede),
      items: titled(s.items).map((item) => ({
        title: text(item.title), price: text(item.price), text: text(item.text), features: strings(item.features),
      })),
    })),
    benefits: section(file.benefits, (s) => ({ kicker: text(s.kicker), title: text(s.title), items: titledTexts(s.items) })),
    whyChoose: section(file.whyChoose, (s) => ({
      kicker: text(s.kicker), title: text(s.title), lede: text(s.lede), items: strings(s.items),
    })),
    howItWorks: section(file.howItWorks, (s) => ({
      kicker: text(s.kicker), title: text(s.title), steps: titledTexts(s.steps),
    })),
    brands: section(file.brands, (s) => ({
      kicker: text(s.kicker), title: text(s.title), lede: text(s.lede), items: strings(s.items),
    })),
    faqs: section(file.faqs, (s) => ({
      kicker: text(s.kicker),
      title: text(s.title),
      items: titled(s.items, 'question').map((item) => ({ question: text(item.question), answer: text(item.answer) })),
    })),
  };
}

const COPY_FIELDS: (keyof LandingCopy)[] = [
  'headline', 'lede', 'ctaPrimary', 'ctaSecondary', 'websiteLabel', 'websiteUrl', 'showSolutions',
  'solutionsSectionKicker', 'solutionsSectionTitle', 'solutionsSectionLede', 'footerBlurb', 'showProductShots', 'showQuote',
];
const OPTIONAL_FIELDS: (keyof LandingOptional)[] = [
  'email', 'phone', 'phoneAlt', 'address', 'ratingLabel', 'trustLine', 'heroStat', 'quote', 'quoteAuthor', 'quoteRole',
];

function normalizeLanding(value: unknown): Landing {
  const file = asObject(value) ?? {};
  const defaults = DEFAULT_LANDING;
  const landing: Bag = { ...defaults };
  landing.layout = (file.layout ?? defaults.layout) === 'product-site' ? 'product-site' : 'default';
  for (const field of COPY_FIELDS) if (field in file) landing[field] = file[field];
  for (const field of OPTIONAL_FIELDS) landing[field] = file[field] ?? defaults[field];
  landing.extraLinks = Array.isArray(file.extraLinks) ? file.extraLinks : defaults.extraLinks;
  landing.solutions = Array.isArray(file.solutions) ? titledTexts(file.solutions) : defaults.solutions;
  landing.nav = Array.isArray(file.nav)
    ? file.nav
        .map(asObject)
        .filter((entry): entry is Bag => entry !== null && Boolean(entry.label) && Boolean(entry.href))
        .map((entry) => ({ label: String(entry.label), href: String(entry.href) }))
    : [];
  Object.assign(landing, normalizeSections(file));
  return landing as unknown as Landing;
}

/** Normalises the content of /branding.json; anything but an object gives the defaults. */
export function normalizeBranding(input: unknown): Branding {
  const file = asObject(input);
  if (!file) return DEFAULT_BRANDING;
  const d = DEFAULT_BRANDING;
  let logoUrl = d.logoUrl;
  if (typeof file.logoUrl === 'string' && file.logoUrl !== '') logoUrl = file.logoUrl;
  else if (typeof file.logo === 'string' && file.logo.startsWith('/')) logoUrl = file.logo;
  const login = asObject(file.login) ?? {};
  const poweredBy = asObject(file.poweredBy) ?? {};
  return {
    slug: str(file.slug, d.slug),
    displayName: str(file.displayName, d.displayName),
    legalName: str(file.legalName, d.legalName),
    domain: str(file.domain, d.domain),
    locale: str(file.locale, d.locale),
    logoUrl,
    primaryColor: str(file.primaryColor, d.primaryColor),
    primaryColorDark: str(file.primaryColorDark, d.primaryColorDark),
    documentTitle: str(file.documentTitle, d.documentTitle),
    productTagline: str(file.productTagline, d.productTagline),
    landing: normalizeLanding(file.landing),
    login: { ...d.login, ...login } as LoginCopy,
    poweredBy: { text: str(poweredBy.text, d.poweredBy.text), url: str(poweredBy.url, d.poweredBy.url) },
  };
}

/** Puts the record on the page: title, colour properties and tenant attribute. */
export function applyBranding(branding: Branding): void {
  document.title = branding.documentTitle;
  const root = document.documentElement;
  root.style.setProperty('--accent', branding.primaryColor);
  root.style.setProperty('--logo-blue', branding.primaryColor);
  root.style.setProperty('--accent-dark', branding.primaryColorDark);
  root.style.setProperty('--logo-blue-mid', branding.primaryColorDark);
  root.setAttribute('data-tenant', branding.slug);
}
