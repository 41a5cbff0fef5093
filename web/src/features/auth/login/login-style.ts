// Page-wide rules of the login page, put into the document head while a login page is mounted.

export const LOGIN_STYLE_ID = "korvex-auth-loginpage-style";

/**
 * The page's rules. The built-in background and orb are plain rules here (not inline styles), less
 * specific than a product theme's `.login-bg` and `.login-orb` rules, so an active product theme
 * restyles them. Every control's keyboard focus ring is drawn in a light colour that stands out on
 * the dark page in either theme (the theme's own ring, its action colour, is dark in the light
 * theme); the class is doubled to outweigh the theme's `html[data-korvex-theme] :focus-visible`.
 * A field's ring goes around its rounded wrapper, not around the square input inside it. (The kit
 * forces the input's outline style with an important rule in its own cascade layer, which no rule
 * here can beat: the input's ring is taken away by its width and colour instead.)
 */
export function loginPageCss({ popoverBg, from, to }: { popoverBg: string; from: string; to: string }): string {
  return `
.korvex-auth-login{scrollbar-width:none;-ms-overflow-style:none}
.korvex-auth-login.login-bg{background:radial-gradient(circle at 20% 30%,${from}26,transparent 55%),radial-gradient(circle at 80% 70%,${to}33,transparent 55%),linear-gradient(135deg,#0f0e17,#1a1825)}
.korvex-auth-login .login-orb{background:linear-gradient(135deg,${from},${to});filter:blur(80px);opacity:.35}
.korvex-auth-login::-webkit-scrollbar{display:none}
@keyframes korvex-sso-pulse{0%,100%{transform:scale(1)}50%{transform:scale(.92)}}
.korvex-auth-login [data-slot="input-wrapper"]{background:rgba(255,255,255,.06)!important;border:1px solid rgba(255,255,255,.12)!important;box-shadow:none!important}
.korvex-auth-login [data-slot="input-wrapper"]:hover{background:rgba(255,255,255,.09)!important;border-color:rgba(255,255,255,.2)!important}
.korvex-auth-login [data-slot="input-wrapper"][data-focus="true"],.korvex-auth-login [data-slot="input-wrapper"]:focus-within{background:rgba(255,255,255,.1)!important;border-color:rgba(255,255,255,.3)!important}
.korvex-auth-login.korvex-auth-login :focus-visible{outline:2px solid rgba(255,255,255,.7);outline-offset:2px}
.korvex-auth-login [data-slot="input"]:focus-visible{outline-width:0;outline-color:transparent}
.korvex-auth-login [data-slot="input-wrapper"][data-focus-visible="true"]{outline:2px solid rgba(255,255,255,.7);outline-offset:2px}
.korvex-auth-login [data-slot="label"]{color:rgba(255,255,255,.95)!important;font-weight:500}
.korvex-auth-login [data-slot="input"]{color:#fff!important}
.korvex-auth-login [data-slot="input"]::placeholder{color:rgba(255,255,255,.45)!important}
.korvex-auth-login-popover{background:${popoverBg}f2;border:1px solid rgba(255,255,255,.1);border-radius:14px;box-shadow:inset 0 1px 0 rgba(255,255,255,.06),0 24px 48px rgba(0,0,0,.5);padding:4px;backdrop-filter:blur(28px) saturate(1.4);-webkit-backdrop-filter:blur(28px) saturate(1.4);overflow:hidden}
.korvex-auth-login-popover [role="listbox"]{background:transparent}
.korvex-auth-login-popover [role="option"]{color:rgba(255,255,255,.88);border-radius:8px}
.korvex-auth-login-popover [role="option"]:hover,.korvex-auth-login-popover [role="option"][data-focus="true"],.korvex-auth-login-popover [role="option"][data-hover="true"]{background:rgba(255,255,255,.06)}
.korvex-auth-login-popover [role="option"][aria-selected="true"]{background:rgba(255,255,255,.1)}
`;
}
