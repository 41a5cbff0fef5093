import { Button, Listbox, ListboxItem, Tab, Tabs } from "@heroui/react";
import type { DragEvent } from "react";
import { availableBlocks } from "../blocks/block-library";
import { BlockSwatch } from "./block-icons";
import type { LeftTab, PageEditorModel } from "./use-page-editor";

function BlockList({ editor }: { editor: PageEditorModel }) {
  const blocks = availableBlocks(editor.activeIds);
  // The list keeps the entries it built for the same definitions, handlers included: what
  // may be dragged is asked of the editor when a drag starts.
  const startDrag = (id: string) => (event: DragEvent) => {
    if (!editor.startLibraryDrag(id)) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData("text/plain", id);
    event.dataTransfer.effectAllowed = "copy";
  };
  return (
    <div>
      <p className="mb-2 text-xs text-default-500">拖入画布</p>
      <Listbox
        aria-label="模块库"
        items={blocks}
        disabledKeys={editor.acceptsBlocks ? [] : blocks.map((definition) => definition.id)}
        onAction={(key) => editor.addBlock(String(key))}
      >
        {(definition) => (
          <ListboxItem
            key={definition.id}
            textValue={definition.label}
            data-testid={`block-library-${definition.id}`}
            draggable
            onDragStart={startDrag(definition.id)}
            onDragEnd={editor.endLibraryDrag}
            startContent={<BlockSwatch icon={definition.icon} color={definition.color} />}
            description={definition.description}
          >
            {definition.label}
          </ListboxItem>
        )}
      </Listbox>
    </div>
  );
}

function TemplateList({ editor }: { editor: PageEditorModel }) {
  let body;
  if (editor.templateError !== null) body = <p className="text-sm text-danger">{editor.templateError}</p>;
  else if (editor.templates === null) body = <p className="text-sm text-default-500">加载模板中…</p>;
  else if (editor.templates.length === 0) body = <p className="text-sm text-default-500">暂无可用模板</p>;
  else
    body = (
      <ul className="flex flex-col gap-2" aria-label="模板库">
        {editor.templates.map((template) => (
          <li key={template.id} data-testid="template-item" className="rounded-lg border border-default-200 p-3">
            <div className="flex items-start gap-2">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium">{template.name}</p>
                {template.category && <p className="text-xs text-default-500">{template.category}</p>}
                {template.description && <p className="line-clamp-2 text-xs text-default-500">{template.description}</p>}
              </div>
              <Button
                size="sm"
                color={editor.awaitingTemplate === template.id ? "warning" : "primary"}
                variant="flat"
                data-testid="template-apply-btn"
                isDisabled={!editor.acceptsBlocks}
                onPress={() => editor.applyTemplate(template)}
              >
                {editor.awaitingTemplate === template.id ? "确认替换?" : "应用"}
              </Button>
            </div>
          </li>
        ))}
      </ul>
    );
  return (
    <div>
      <p className="mb-2 text-xs text-default-500">应用模板将替换当前页面区块</p>
      {body}
    </div>
  );
}

export function LibraryPanel({ editor }: { editor: PageEditorModel }) {
  return (
    <Tabs
      aria-label="模块与模板"
      size="sm"
      fullWidth
      selectedKey={editor.leftTab}
      onSelectionChange={(key) => editor.showTab(String(key) as LeftTab)}
    >
      <Tab key="blocks" title="模块库">
        <BlockList editor={editor} />
      </Tab>
      <Tab key="templates" title="模板库">
        <TemplateList editor={editor} />
      </Tab>
    </Tabs>
  );
}
