import type { ReactNode } from 'react';
import { useBranding } from '../app/branding/BrandingProvider';
import { LogoImage } from '../shared/ui/Card';

/** The card the desktop start and set-up screens are shown in. */
export function SetupCard({ heading, lede, step, children }: { heading: string; lede?: string | null; step?: string; children?: ReactNode }) {
  const { branding } = useBranding();
  return (
    <div className="setup-page">
      <div className="setup-card card" data-step={step}>
        <div className="setup-brand">
          <LogoImage src={branding.logoUrl} alt="" className="setup-logo" />
          <span className="setup-product">{branding.displayName}</span>
        </div>
        <h1 className="setup-heading">{heading}</h1>
        {lede ? <p className="setup-lede">{lede}</p> : null}
        {children}
      </div>
      <p className="setup-footer">© {new Date().getFullYear()} {branding.legalName}</p>
    </div>
  );
}
