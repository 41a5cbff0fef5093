import { afterEach } from "vitest";

afterEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  delete window.__KORVEX_HOST__;
});
