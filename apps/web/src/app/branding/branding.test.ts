import { describe, expect, it } from 'vitest';
import { DEFAULT_BRANDING, applyBranding, normalizeBranding } from './branding';
import shipped from '../../../public/branding.json';

describe('branding normaliser', () => {
  it.each([
    ['not an object', 'hello', (b: typeof DEFAULT_BRANDING) => b === DEFAULT_BRANDING],
    ['an array', [1, 2], (b: typeof DEFAULT_BRANDING) => b === DEFAULT_BRANDING],
    ['logo with a leading slash', { logo: '/brand.png' }, (b: typeof DEFAULT_BRANDING) => b.logoUrl === '/brand.png'],
    ['logo without a slash', { logo: 'brand.png' }, (b: typeof DEFAULT_BRANDING) => b.logoUrl === DEFAULT_BRANDING.logoUrl],
    ['logoUrl wins over logo', { logoUrl: 'x.png', logo: '/y.png' }, (b: typeof DEFAULT_BRANDING) => b.logoUrl === 'x.png'],
    ['falsy fields take the default', { displayName: '', primaryColor: 0 },
      (b: typeof DEFAULT_BRANDING) => b.displayName === 'Vantorbix' && b.primaryColor === '#7e14ff'],
    ['layout spelled with capitals', { landing: { layout: 'Product-Site' } },
      (b: typeof DEFAULT_BRANDING) => b.landing.layout === 'default'],
    ['layout product-site', { landing: { layout: 'product-site' } },
      (b: typeof DEFAULT_BRANDING) => b.landing.layout === 'product-site'],
    ['landing that is not an object', { landing: 'x' },
      (b: typeof DEFAULT_BRANDING) => b.landing.headline === DEFAULT_BRANDING.landing.headline],
    ['solutions given as an object', { landing: { solutions: { title: 'x' } } },
      (b: typeof DEFAULT_BRANDING) => b.landing.solutions === DEFAULT_BRANDING.landing.solutions],
    ['nav entries without href are dropped',
      { landing: { nav: [{ label: 'A', href: '/a' }, { label: 'B' }, 'junk', { href: '/c' }] } },
      (b: typeof DEFAULT_BRANDING) => JSON.stringify(b.landing.nav) === '[{"label":"A","href":"/a"}]'],
    ['nav not an array is empty', { landing: { nav: 'x' } }, (b: typeof DEFAULT_BRANDING) => b.landing.nav.length === 0],
    ['null optional fields keep the default, given values replace', { landing: { email: null, phone: '' } },
      (b: typeof DEFAULT_BRANDING) => b.landing.email === null && b.landing.phone === ''],
    ['copy fields are a shallow merge', { landing: { headline: 'Hi', showQuote: true } },
      (b: typeof DEFAULT_BRANDING) => b.landing.headline === 'Hi' && b.landing.showQuote && b.landing.lede === DEFAULT_BRANDING.landing.lede],
    ['sections drop untitled entries', { landing: { faqs: { title: 'FAQ', items: [{ question: 'Q', answer: 1 }, { answer: 'x' }, 3] } } },
      (b: typeof DEFAULT_BRANDING) => JSON.stringify(b.landing.faqs) === '{"kicker":"","title":"FAQ","items":[{"question":"Q","answer":"1"}]}'],
    ['a section that is not an object is null', { landing: { about: 'x', packages: { items: [{ title: 'P', features: ['a', 2] }] } } },
      (b: typeof DEFAULT_BRANDING) => b.landing.about === null && b.landing.packages?.items[0].features.join() === 'a'],
    ['login is a shallow merge', { login: { title: 'Welcome' } },
      (b: typeof DEFAULT_BRANDING) => b.login.title === 'Welcome' && b.login.backLabel === 'Back to Vantorbix'],
    ['login that is not an object', { login: ['x'] }, (b: typeof DEFAULT_BRANDING) => b.login.copy === DEFAULT_BRANDING.login.copy],
    ['poweredBy field by field', { poweredBy: { text: 'By us' } },
      (b: typeof DEFAULT_BRANDING) => b.poweredBy.text === 'By us' && b.poweredBy.url === DEFAULT_BRANDING.poweredBy.url],
  ])('%s', (_name, input, check) => {
    expect(check(normalizeBranding(input))).toBe(true);
  });

  it('the shipped desktop branding gives the KyD record', () => {
    const b = normalizeBranding(shipped);
    expect(b).toMatchObject({
      slug: 'main',
      displayName: 'KyD',
      documentTitle: 'KyD Accounts by Vantorbix',
      productTagline: 'Sign in to KyD Accounts',
      primaryColor: '#0044e3',
      primaryColorDark: '#0033a7',
      logoUrl: '/logo.png',
      login: { copy: 'Sign in to KyD Accounts, then select your organisation and branch.', backLabel: 'About KyD Accounts' },
    });
    expect(b.landing.layout).toBe('product-site');
  });

  it('applying a record sets the title, the colour properties and the tenant', () => {
    applyBranding(normalizeBranding(shipped));
    const root = document.documentElement;
    expect(document.title).toBe('KyD Accounts by Vantorbix');
    expect(root.style.getPropertyValue('--accent')).toBe('#0044e3');
    expect(root.style.getPropertyValue('--logo-blue-mid')).toBe('#0033a7');
    expect(root.getAttribute('data-tenant')).toBe('main');
  });
});
