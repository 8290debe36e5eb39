import type { ReactNode } from 'react';

/** A centred card on the page background: loading states and short notices. */
export function CenteredCard({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="centered-card-wrap">
      <div className="card centered-card" aria-busy={children ? undefined : true}>
        <h1 className="centered-card-title">{title}</h1>
        {children}
      </div>
    </div>
  );
}

/** An image that swaps to the fallback logo once when it fails to load. */
export function LogoImage({ src, alt, className }: { src: string; alt: string; className?: string }) {
  return (
    <img
      src={src}
      alt={alt}
      className={className}
      onError={(event) => {
        const img = event.currentTarget;
        if (img.dataset.fallback) return;
        img.dataset.fallback = '1';
        img.src = '/erplogo.png';
      }}
    />
  );
}
