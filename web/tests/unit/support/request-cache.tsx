// The request cache the application provides above every view, fresh for each render of a test.

import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { useState, type ReactElement, type ReactNode } from "react";

export function RequestCache({ children }: { children: ReactNode }) {
  const [client] = useState(() => new QueryClient());
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

/** `render` of testing-library, below a request cache of its own. */
export function renderInCache(element: ReactElement) {
  return render(element, { wrapper: RequestCache });
}
