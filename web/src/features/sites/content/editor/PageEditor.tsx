// The block editor of the entered site's page (workspace section "editor").

import { Button } from "@heroui/react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { LoadFailure } from "../../components/LoadFailure";
import { SignInLine } from "../../components/SignInLine";
import { useActiveSiteStore } from "../../stores/active-site-store";
import { EditorCanvas } from "./EditorCanvas";
import { EditorHeader } from "./EditorHeader";
import { LibraryPanel } from "./LibraryPanel";
import { PreviewPanel } from "./PreviewPanel";
import { PropertyPanel } from "./PropertyPanel";
import { usePageEditor } from "./use-page-editor";

function Editor({ siteId, siteSlug, siteName, token }: { siteId: string; siteSlug: string | null; siteName: string; token: string }) {
  const editor = usePageEditor(siteId, siteSlug, token);
  return (
    <div className="@container flex flex-col gap-4">
      <EditorHeader editor={editor} />
      {editor.loadFailure && editor.acceptsBlocks && (
        // A later load that failed (a new token's) leaves the page being edited as it is.
        <LoadFailure
          error={editor.loadFailure.error}
          fallback={editor.loadFailure.fallback}
          onRetry={editor.loadFailure.retry}
          retrying={editor.loadFailure.retrying}
          inline
        />
      )}
      {editor.error !== null && (
        <div role="alert" className="flex items-center gap-3 rounded-lg bg-danger-50 px-3 py-2 text-sm text-danger">
          <span className="flex-1">{editor.error}</span>
          <Button size="sm" variant="light" color="danger" onPress={editor.clearError}>
            关闭
          </Button>
        </div>
      )}
      <div className="grid grid-cols-1 gap-4 @lg:grid-cols-[200px_minmax(0,1fr)] @3xl:grid-cols-[220px_minmax(0,1fr)_240px] @5xl:grid-cols-[260px_minmax(0,1fr)_280px]">
        <aside className="min-w-0">
          <LibraryPanel editor={editor} />
        </aside>
        <div className="flex min-w-0 flex-col gap-4">
          <EditorCanvas editor={editor} />
          <PropertyPanel editor={editor} />
        </div>
        <aside className="min-w-0 @lg:col-span-2 @3xl:col-span-1">
          <PreviewPanel editor={editor} siteName={siteName} />
        </aside>
      </div>
    </div>
  );
}

export function PageEditor() {
  const token = useAccessToken();
  const siteId = useActiveSiteStore((state) => state.siteId);
  const siteSlug = useActiveSiteStore((state) => (typeof state.site?.slug === "string" && state.site.slug !== "" ? state.site.slug : null));
  const siteName = useActiveSiteStore((state) => (typeof state.site?.name === "string" && state.site.name !== "" ? state.site.name : null));
  if (!token) return <SignInLine text="请先登录以使用此功能" />;
  if (!siteId) return <SignInLine text="请先选择站点" />;
  return <Editor key={siteId} siteId={siteId} siteSlug={siteSlug} siteName={siteName ?? siteSlug ?? siteId} token={token} />;
}
