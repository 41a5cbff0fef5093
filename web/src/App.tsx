export function App() {
  return (
    <main data-testid="app-root">
      <h1>KorVEX Site</h1>
    </main>
  );
}
