import { Button, Chip } from "@heroui/react";
import { WarningCircle } from "@phosphor-icons/react";
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import type { DragEvent } from "react";
import { availableBlocks, findBlockDefinition } from "../blocks/block-library";
import type { PageBlock } from "../blocks/block-types";
import { LoadFailure } from "../../components/LoadFailure";
import { LoadingArea } from "../../components/LoadingArea";
import { LongText } from "../../components/LongText";
import { BlockSwatch } from "./block-icons";
import { NOT_LOADABLE, pageKindLabel, unloadableBlock, unloadableEntry } from "./editor-model";
import type { PageEditorModel } from "./use-page-editor";

function dropTarget(editor: PageEditorModel, index: number) {
  return {
    onDragOver(event: DragEvent) {
      if (!editor.isLibraryDrag()) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
      if (editor.dropIndex !== index) editor.setDropIndex(index);
    },
    onDrop(event: DragEvent) {
      event.preventDefault();
      editor.dropAt(index);
    },
  };
}

/** The card's own part: the block to select and edit, or one the canvas cannot load, with why. */
function CardFace({ editor, block }: { editor: PageEditorModel; block: PageBlock }) {
  const definition = findBlockDefinition(block.blockType, editor.activeIds);
  const selected = editor.selected?.id === block.id;
  if (!definition) {
    // Not loadable here: it stays in its place and is saved as it came, so it is shown, not left out.
    const { label, reason } = block.storedEntry
      ? unloadableEntry(block.storedEntry.value)
      : unloadableBlock(block.blockType, editor.extensionsFailure?.noList ? editor.extensionsFailure.text : null);
    return (
      <div className="flex min-w-0 flex-1 items-center gap-3" data-testid="unloadable-block">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-warning-100 text-warning-700" aria-hidden="true">
          <WarningCircle size={18} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2">
            <LongText text={label} lines={1} className="text-sm font-medium" />
            <Chip size="sm" color="warning" variant="flat" className="shrink-0">
              {NOT_LOADABLE}
            </Chip>
          </span>
          <LongText text={reason} lines={2} className="text-xs text-warning-700" />
        </span>
      </div>
    );
  }
  return (
    <button
      type="button"
      className="flex min-w-0 flex-1 items-center gap-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-primary rounded-lg"
      aria-pressed={selected}
      onClick={() => editor.selectBlock(block)}
    >
      <BlockSwatch icon={definition.icon} color={definition.color} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium">{definition.label}</span>
        <span className="block truncate text-xs text-default-500">{definition.description}</span>
      </span>
      {selected && (
        <Chip size="sm" color="primary" variant="flat">
          编辑中
        </Chip>
      )}
    </button>
  );
}

function CanvasCard({ editor, block, index, last }: { editor: PageEditorModel; block: PageBlock; index: number; last: boolean }) {
  const selected = editor.selected?.id === block.id;
  const loadable = findBlockDefinition(block.blockType, editor.activeIds) !== undefined;
  return (
    <li data-testid={`canvas-block-${block.blockType}`} data-loadable={loadable} className="group relative" {...dropTarget(editor, index)}>
      {editor.dropIndex === index && <div className="absolute -top-1.5 left-0 right-0 h-1 rounded bg-primary" aria-hidden="true" />}
      <div
        className={`flex items-center gap-3 rounded-xl border p-3 transition-colors ${
          !loadable
            ? "border-dashed border-warning-300 bg-warning-50"
            : selected
              ? "border-primary bg-content1 ring-2 ring-primary/30"
              : "border-default-200 bg-content1 hover:border-default-400"
        }`}
      >
        <CardFace editor={editor} block={block} />
        <div className="flex gap-1 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
          {index > 0 && (
            <Button isIconOnly size="sm" variant="light" aria-label="上移" title="上移" onPress={() => editor.shiftBlock(block.id, "up")}>
              <ArrowUp size={16} />
            </Button>
          )}
          {!last && (
            <Button isIconOnly size="sm" variant="light" aria-label="下移" title="下移" onPress={() => editor.shiftBlock(block.id, "down")}>
              <ArrowDown size={16} />
            </Button>
          )}
          <Button
            isIconOnly
            size="sm"
            variant="light"
            color="danger"
            aria-label="删除"
            title="删除"
            data-testid="block-delete-btn"
            onPress={() => editor.deleteBlock(block.id)}
          >
            <Trash2 size={16} />
          </Button>
        </div>
      </div>
    </li>
  );
}

/** The page's cards; while the page is not in, its spinner or its failed load instead of an empty page. */
function CanvasBody({ editor, endIndex }: { editor: PageEditorModel; endIndex: number }) {
  if (editor.pagesLoading || editor.pageLoading) {
    return <LoadingArea />;
  }
  if (editor.loadFailure && !editor.acceptsBlocks) {
    return (
      <LoadFailure
        error={editor.loadFailure.error}
        fallback={editor.loadFailure.fallback}
        onRetry={editor.loadFailure.retry}
        retrying={editor.loadFailure.retrying}
      />
    );
  }
  return (
    <>
      {editor.extensionsFailure && (
        <LoadFailure
          error={null}
          failureText={editor.extensionsFailure.text}
          onRetry={editor.extensionsFailure.retry}
          retrying={editor.extensionsFailure.retrying}
          inline
        />
      )}
      <ul className="flex flex-col gap-3">
        {editor.blocks.map((block, index) => (
          <CanvasCard key={block.id} editor={editor} block={block} index={index} last={index === endIndex - 1} />
        ))}
      </ul>
    </>
  );
}

export function EditorCanvas({ editor }: { editor: PageEditorModel }) {
  const endIndex = editor.blocks.length;
  const addFirstAvailable = () => {
    const first = availableBlocks(editor.activeIds)[0];
    if (first) editor.addBlock(first.id);
  };
  return (
    <section aria-label="画布" className="flex min-w-0 flex-col gap-3">
      <div>
        <h3 className="text-base font-semibold">画布</h3>
        <LongText text={`${editor.selectedPage?.title || "—"} · ${pageKindLabel(editor.pageKind)}`} className="text-xs text-default-500" />
      </div>
      <CanvasBody editor={editor} endIndex={endIndex} />
      <button
        type="button"
        data-testid="canvas-drop-zone"
        disabled={!editor.acceptsBlocks}
        className={`flex items-center justify-center gap-2 rounded-xl border-2 border-dashed p-5 text-sm transition-colors ${
          !editor.acceptsBlocks
            ? "cursor-not-allowed border-default-200 text-default-300"
            : editor.dropIndex === endIndex
              ? "border-primary bg-primary/10 text-primary"
              : "border-default-300 text-default-500 hover:border-default-400"
        }`}
        onClick={addFirstAvailable}
        {...(editor.acceptsBlocks ? dropTarget(editor, endIndex) : {})}
      >
        <Plus size={16} aria-hidden="true" />
        拖入或添加模块
      </button>
    </section>
  );
}
