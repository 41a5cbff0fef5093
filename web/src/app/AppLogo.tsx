/** The application's mark as shown in the login card. */
export function AppLogo({ size = 28 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" fill="none" aria-hidden>
      <path d="M6 13.5 16 6l10 7.5V26H6z" stroke="currentColor" strokeWidth="2.2" strokeLinejoin="round" />
      <path d="M12 26v-7h8v7" stroke="currentColor" strokeWidth="2.2" strokeLinejoin="round" />
    </svg>
  );
}
