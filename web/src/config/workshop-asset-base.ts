// Base address of the template workshop's images, fixed when the front end is
// built (VITE_WORKSHOP_ASSET_URL); by default the workshop's loopback asset server.

export const DEFAULT_WORKSHOP_ASSET_URL = "http://127.0.0.1:9000/kpf";

const configured = import.meta.env.VITE_WORKSHOP_ASSET_URL;

export const WORKSHOP_ASSET_URL: string =
  typeof configured === "string" && configured !== "" ? configured : DEFAULT_WORKSHOP_ASSET_URL;
