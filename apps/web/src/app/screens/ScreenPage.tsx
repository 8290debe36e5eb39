/** A plain page naming a screen that a later module builds. */
export function ScreenPage({ title }: { title: string }) {
  return (
    <section className="page">
      <header className="page-header">
        <h1 className="page-title">{title}</h1>
      </header>
      <p className="page-note">This screen is being prepared.</p>
    </section>
  );
}
