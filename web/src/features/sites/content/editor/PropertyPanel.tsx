import { Button, Chip, Input, Select, SelectItem, Tab, Tabs, Textarea } from "@heroui/react";
import { X } from "lucide-react";
import { StoredNumberInput } from "../../components/NumberInput";
import { cutSelectValue } from "../../components/LongText";
import { findBlockDefinition } from "../blocks/block-library";
import type { BlockTrait } from "../blocks/block-types";
import { BlockSwatch } from "./block-icons";
import type { PageEditorModel } from "./use-page-editor";

const asText = (value: unknown) => (value === null || value === undefined ? "" : String(value));

function TraitField({ trait, value, onChange }: { trait: BlockTrait; value: unknown; onChange: (value: unknown) => void }) {
  if (trait.type === "select") {
    const current = asText(value);
    return (
      <Select
        size="sm"
        label={trait.label}
        placeholder={trait.placeholder}
        renderValue={cutSelectValue}
        selectedKeys={current === "" ? [] : [current]}
        onSelectionChange={(keys) => {
          const [key] = Array.from(keys as Set<string>);
          if (key !== undefined) onChange(String(key));
        }}
      >
        {(trait.options ?? []).map((option) => (
          <SelectItem key={option.id}>{option.name}</SelectItem>
        ))}
      </Select>
    );
  }
  if (trait.type === "textarea") {
    return (
      <Textarea
        className="col-span-2"
        size="sm"
        minRows={3}
        maxRows={3}
        label={trait.label}
        placeholder={trait.placeholder}
        value={asText(value)}
        onValueChange={onChange}
      />
    );
  }
  if (trait.type === "number") {
    return (
      <StoredNumberInput
        size="sm"
        label={trait.label}
        placeholder={trait.placeholder}
        value={typeof value === "number" ? value : asText(value)}
        onNumberChange={(number) => onChange(number ?? "")}
        // A text that is no number stands in the prop, and the editor saves nothing while it is there.
        onUnreadable={onChange}
      />
    );
  }
  return <Input size="sm" label={trait.label} placeholder={trait.placeholder} value={asText(value)} onValueChange={onChange} />;
}

export function PropertyPanel({ editor }: { editor: PageEditorModel }) {
  const block = editor.selected;
  const definition = block ? findBlockDefinition(block.blockType, editor.activeIds) : undefined;
  if (!block || !definition) return null;
  return (
    <section data-testid="block-edit-panel" aria-label="属性" className="rounded-xl border border-default-200 bg-content1 p-4">
      <div className="mb-3 flex items-start gap-3">
        <BlockSwatch icon={definition.icon} color={definition.color} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="font-medium">{definition.label}</span>
            <Chip size="sm" color="primary" variant="flat">
              编辑中
            </Chip>
          </div>
          <p className="text-xs text-default-500">{definition.description}，点击右侧预览查看效果</p>
        </div>
        <Button isIconOnly size="sm" variant="light" aria-label="关闭" onPress={() => editor.selectBlock(null)}>
          <X size={16} />
        </Button>
      </div>
      <Tabs aria-label="属性分组" size="sm">
        <Tab key="content" title="内容">
          <div className="grid grid-cols-2 gap-3">
            {definition.traits.map((trait) => (
              <TraitField key={trait.name} trait={trait} value={block.props[trait.name]} onChange={(value) => editor.editProp(trait.name, value)} />
            ))}
          </div>
        </Tab>
        <Tab key="style" title="样式">
          <p className="text-sm text-default-500">样式编辑即将上线</p>
        </Tab>
        <Tab key="animation" title="动画">
          <p className="text-sm text-default-500">动画设置即将上线</p>
        </Tab>
        <Tab key="advanced" title="高级">
          <p className="text-sm text-default-500">高级设置即将上线</p>
        </Tab>
      </Tabs>
    </section>
  );
}
