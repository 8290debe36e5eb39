export function App() {
  return (
    <main className="kyd-start">
      <h1>KyD Accounts</h1>
      <p>Accounting and inventory for India, the UAE and Saudi Arabia.</p>
    </main>
  );
}
