// File uploads: each part named "files" is kept and answered with its address on the fake.

import { badRequest, type SiteFeature } from "../server";
import type { MultipartPart } from "../server";

/** An uploaded file as the fake keeps it. */
export interface FakeUpload {
  url: string;
  filename: string | null;
  contentType: string | null;
  size: number;
}

declare module "../state" {
  interface FakeSiteState {
    uploads: FakeUpload[];
  }
}

export const uploadsFeature: SiteFeature = {
  name: "uploads",
  seed: () => ({ uploads: [] }),
  routes(r) {
    r.post("/api/admin/commerce/uploads", ({ state, body, service }) => {
      const parts = ((body as { parts?: MultipartPart[] } | null)?.parts ?? []).filter((part) => part.name === "files");
      if (parts.length === 0) return badRequest("没有文件");
      const files = parts.map((part) => {
        const n = service.nextNumber("upload");
        const name = encodeURIComponent(part.filename ?? `file-${n}`);
        const upload: FakeUpload = { url: `${service.url}/uploads/${n}/${name}`, filename: part.filename, contentType: part.contentType, size: part.size };
        state.uploads.push(upload);
        return { id: `file_${n}`, url: upload.url };
      });
      return { files };
    });
  },
};
