import { authorizedFetch, type SessionOptions } from "../session/session-core";

export const ACCESS_DENIED = "当前账号未获授权使用此应用，请联系管理员单独授权。";
export const ACCESS_UNAVAILABLE = "暂时无法验证应用授权，请重试。";
export const ACCESS_REJECTED = "应用授权验证失败，请重试。";
export const ACCESS_TIMEOUT = "应用授权验证超时，请重试。";

/** A failed access check; `definitive` marks an answer that withdraws the right (not a passing fault). */
export class AccessCheckError extends Error {
  constructor(
    message: string,
    readonly definitive: boolean,
  ) {
    super(message);
    this.name = "AccessCheckError";
  }
}

export interface ProductAccessReply {
  productId: string;
  authorized: boolean;
}

/** Resolves when the platform grants the product to the signed-in user. */
export async function checkProductAccess(productId: string, options: SessionOptions, signal?: AbortSignal): Promise<void> {
  const response = await authorizedFetch(
    `/platform/products/${encodeURIComponent(productId)}/access`,
    { method: "GET", signal },
    options,
  );
  if (response.status === 403) throw new AccessCheckError(ACCESS_DENIED, true);
  if (!response.ok) throw new AccessCheckError(ACCESS_UNAVAILABLE, false);
  let reply: unknown;
  try {
    reply = await response.json();
  } catch {
    throw new AccessCheckError(ACCESS_REJECTED, false);
  }
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) throw new AccessCheckError(ACCESS_REJECTED, false);
  const { productId: answered, authorized } = reply as Partial<ProductAccessReply>;
  if (answered !== productId || authorized !== true) throw new AccessCheckError(ACCESS_REJECTED, true);
}
