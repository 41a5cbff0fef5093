import { Button, ButtonGroup, Chip } from "@heroui/react";
import { PAGE_KINDS } from "./editor-model";
import type { PageEditorModel } from "./use-page-editor";

export function EditorHeader({ editor }: { editor: PageEditorModel }) {
  const published = editor.status === "published";
  return (
    <div className="flex flex-wrap items-center gap-3">
      <h2 className="text-lg font-semibold">页面编辑器</h2>
      <ButtonGroup size="sm" aria-label="页面类型">
        {PAGE_KINDS.map((kind) => (
          <Button
            key={kind.key}
            variant={editor.pageKind === kind.key ? "solid" : "flat"}
            color={editor.pageKind === kind.key ? "primary" : "default"}
            aria-pressed={editor.pageKind === kind.key}
            onPress={() => editor.setPageKind(kind.key)}
          >
            {kind.label}
          </Button>
        ))}
      </ButtonGroup>
      {editor.status !== null && (
        <Chip size="sm" variant="flat" color={published ? "success" : "warning"} data-testid="editor-page-status">
          {published ? "已发布" : "草稿"}
        </Chip>
      )}
      {editor.saved && (
        <Chip size="sm" variant="flat" color="success" data-testid="editor-save-success">
          已保存
        </Chip>
      )}
      <div className="ml-auto flex flex-wrap gap-2">
        <Button
          size="sm"
          variant="flat"
          data-testid="editor-save-draft-btn"
          isLoading={editor.saving}
          isDisabled={editor.saving || !editor.canSave}
          onPress={() => void editor.saveDraft()}
        >
          保存草稿
        </Button>
        <Button
          size="sm"
          variant="flat"
          data-testid="editor-save-template-btn"
          isDisabled={editor.blocks.length === 0 || !editor.acceptsBlocks}
          onPress={() => void editor.saveAsTemplate()}
        >
          存为模板
        </Button>
        <Button
          size="sm"
          variant="flat"
          data-testid="editor-preview-btn"
          isDisabled={!editor.selectedPage}
          onPress={() => void editor.openPreview()}
        >
          预览
        </Button>
        <Button
          size="sm"
          color="primary"
          data-testid="editor-publish-btn"
          isLoading={editor.saving}
          isDisabled={editor.saving || !editor.canSave}
          onPress={() => void editor.publish()}
        >
          发布
        </Button>
      </div>
    </div>
  );
}
