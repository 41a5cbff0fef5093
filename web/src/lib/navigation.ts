/** A full page navigation (the page starts afresh). */
export function navigatePage(url: string): void {
  window.location.assign(url);
}
