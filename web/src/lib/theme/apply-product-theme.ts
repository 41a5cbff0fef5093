export function applyProductTheme(key: string): void {
  document.documentElement.dataset.korvexTheme = key;
}
