import { Button, Input, Select, SelectItem, Switch, Textarea } from "@heroui/react";
import { Plus, Trash } from "@phosphor-icons/react";
import type { ReactNode } from "react";
import { isObject } from "../../api/site-records";
import { StoredNumberInput } from "../../components/NumberInput";
import type { ConsoleLabels } from "./console-labels";
import { pickLocalized } from "./locale";
import { asNode, defaultOf, nodeType, propertiesOf, type SchemaNode, type SchemaPath } from "./schema";

export interface SchemaFieldProps {
  namespace: string;
  path: SchemaPath;
  node: SchemaNode;
  value: unknown;
  onChange(path: SchemaPath, value: unknown): void;
  uiLanguage: string;
  labels: ConsoleLabels;
}

const i18nOf = (node: SchemaNode) => (isObject(node.i18n) ? node.i18n : {});

export function nodeTitle(node: SchemaNode, name: string | number | undefined, language: string): string {
  const base = typeof node.title === "string" && node.title !== "" ? node.title : name !== undefined && name !== "" ? String(name) : "Field";
  return pickLocalized(base, i18nOf(node).title, language);
}

export function nodeDescription(node: SchemaNode, language: string): string {
  return pickLocalized(node.description ?? "", i18nOf(node).description, language);
}

/** How a value shows in a text input: nothing for a missing value, else its text form. */
function shown(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

function enumLabel(node: SchemaNode, option: string, language: string): string {
  const maps = isObject(i18nOf(node).enumLabels) ? (i18nOf(node).enumLabels as Record<string, unknown>) : {};
  return pickLocalized(option, Object.hasOwn(maps, option) ? maps[option] : undefined, language);
}

function GroupBox({ title, description, action, children }: { title: string; description: string; action?: ReactNode; children: ReactNode }) {
  return (
    <fieldset className="col-span-full flex flex-col gap-3 rounded-lg border border-divider p-3">
      <div className="flex items-start justify-between gap-2">
        <div>
          <legend className="text-sm font-medium">{title}</legend>
          {description && <p className="text-xs text-default-500">{description}</p>}
        </div>
        {action}
      </div>
      {children}
    </fieldset>
  );
}

/** One field of a schema form, chosen by the node: group, list, choice, switch, text area or input. */
export function SchemaField({ namespace, path, node, value, onChange, uiLanguage, labels }: SchemaFieldProps) {
  const name = path[path.length - 1];
  const title = nodeTitle(node, name, uiLanguage);
  const description = nodeDescription(node, uiLanguage);
  const testId = `extension-field-${namespace}-${path.join("-")}`;
  const type = nodeType(node);
  const ui = isObject(node.ui) ? node.ui : {};
  const widget = typeof ui.widget === "string" ? ui.widget : "";
  const child = (childPath: SchemaPath, childNode: SchemaNode, childValue: unknown) => (
    <SchemaField key={childPath.join("-")} namespace={namespace} path={childPath} node={childNode} value={childValue} onChange={onChange} uiLanguage={uiLanguage} labels={labels} />
  );

  if (type === "object") {
    const object = isObject(value) ? value : {};
    return (
      <GroupBox title={title} description={description}>
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2" data-testid={testId}>
          {propertiesOf(node).map(([key, property]) => child([...path, key], property, Object.hasOwn(object, key) ? object[key] : defaultOf(property)))}
        </div>
      </GroupBox>
    );
  }

  if (type === "array") {
    const items = Array.isArray(value) ? value : [];
    const itemNode = isObject(node.items) ? node.items : { type: "string" };
    const full = typeof node.maxItems === "number" && items.length >= node.maxItems;
    return (
      <GroupBox
        title={title}
        description={description}
        action={
          <Button size="sm" variant="flat" startContent={<Plus size={14} />} isDisabled={full} onPress={() => onChange(path, [...items, defaultOf(asNode(itemNode))])} data-testid={`${testId}-add`}>
            {labels.add}
          </Button>
        }
      >
        <div className="flex flex-col gap-2" data-testid={testId}>
          {items.length === 0 && <p className="text-sm text-default-400">{labels.emptyItems}</p>}
          {items.map((item, index) => (
            <div key={index} className="flex flex-col gap-2 rounded-md bg-default-50 p-2">
              <div className="flex items-center justify-between">
                <span className="text-xs text-default-500">#{index + 1}</span>
                <Button isIconOnly size="sm" variant="light" color="danger" aria-label={labels.delete} onPress={() => onChange(path, items.filter((_, i) => i !== index))}>
                  <Trash size={14} />
                </Button>
              </div>
              <div className="grid grid-cols-1 gap-3 md:grid-cols-2">{child([...path, index], asNode(itemNode), item)}</div>
            </div>
          ))}
        </div>
      </GroupBox>
    );
  }

  if (Array.isArray(node.enum) && node.enum.length > 0) {
    const options = node.enum.map((option) => String(option));
    const current = shown(value);
    return (
      <Select
        label={title}
        labelPlacement="outside"
        placeholder=" "
        description={description || undefined}
        selectedKeys={options.includes(current) ? [current] : []}
        onSelectionChange={(keys) => {
          const [picked] = keys === "all" ? [] : [...keys];
          if (picked !== undefined) onChange(path, String(picked));
        }}
        data-testid={testId}
      >
        {options.map((option) => (
          <SelectItem key={option}>{enumLabel(node, option, uiLanguage)}</SelectItem>
        ))}
      </Select>
    );
  }

  if (type === "boolean") {
    return (
      <div className="flex flex-col gap-1">
        <Switch isSelected={value === true} onValueChange={(on) => onChange(path, on)} data-testid={testId}>
          {title}
        </Switch>
        {description && <p className="text-xs text-default-500">{description}</p>}
      </div>
    );
  }

  if (widget === "textarea") {
    return (
      <Textarea
        className="col-span-full"
        label={title}
        labelPlacement="outside"
        placeholder=" "
        description={description || undefined}
        minRows={3}
        value={shown(value)}
        onValueChange={(text) => onChange(path, text)}
        data-testid={testId}
      />
    );
  }

  if (type === "integer" || type === "number") {
    // An emptied field stores 0.
    return (
      <StoredNumberInput
        label={title}
        labelPlacement="outside"
        placeholder=" "
        description={description || undefined}
        inputMode={type === "integer" ? "numeric" : "decimal"}
        value={typeof value === "number" ? value : shown(value)}
        emptyValue={0}
        onNumberChange={(number) => onChange(path, number ?? 0)}
        // A text that is no number is kept in place of the number; the console saves nothing while it is there.
        onUnreadable={(text) => onChange(path, text)}
        invalidText={labels.notANumber}
        data-testid={testId}
      />
    );
  }
  const inputType = widget === "email" ? "email" : widget === "url" || node.format === "uri" ? "url" : widget === "color" ? "color" : "text";
  return (
    <Input
      type={inputType}
      label={title}
      labelPlacement="outside"
      placeholder=" "
      description={description || undefined}
      value={shown(value)}
      onValueChange={(text) => onChange(path, text)}
      data-testid={testId}
    />
  );
}
