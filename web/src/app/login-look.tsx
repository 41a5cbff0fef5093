// How the application's login page looks: its name, subtitle, brand colours and logo. The live
// page and its picture in index.html (login-picture.tsx) share it.

import { PRODUCT_NAME } from "../config/product";
import type { LoginPageProps } from "../features/auth/login/LoginPage";
import { productPalette } from "../lib/theme/product-palette";
import appIconUrl from "../assets/app-icon.svg";

export const loginLook = {
  appName: PRODUCT_NAME,
  appSubtitle: "多租户品牌独立站平台",
  brandGradient: { from: productPalette.site.identity, to: productPalette.site.action },
  logo: <img src={appIconUrl} width={52} height={52} alt="" className="rounded-2xl" />,
} satisfies Partial<LoginPageProps>;
