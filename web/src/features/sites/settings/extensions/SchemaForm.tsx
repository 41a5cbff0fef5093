import { isObject, type JsonObject } from "../../api/site-records";
import type { ConsoleLabels } from "./console-labels";
import { defaultOf, propertiesOf, setAtPath, type SchemaNode, type SchemaPath } from "./schema";
import { nodeDescription, SchemaField } from "./SchemaField";
import { pickLocalized } from "./locale";

export interface SchemaFormProps {
  title: string;
  namespace: "settings" | "content";
  schema: SchemaNode;
  value: unknown;
  onChange(value: JsonObject): void;
  uiLanguage: string;
  labels: ConsoleLabels;
}

/** A form of every property of an object schema; a change passes the whole new value up. */
export function SchemaForm({ title, namespace, schema, value, onChange, uiLanguage, labels }: SchemaFormProps) {
  const object = isObject(value) ? value : {};
  const i18n = isObject(schema.i18n) ? schema.i18n : {};
  const heading = typeof schema.title === "string" && schema.title !== "" ? pickLocalized(schema.title, i18n.title, uiLanguage) : title;
  const description = nodeDescription(schema, uiLanguage);
  const change = (path: SchemaPath, next: unknown) => onChange(setAtPath(object, path, next) as JsonObject);
  return (
    <section className="flex flex-col gap-3" data-testid={`extension-form-${namespace}`}>
      <div>
        <h4 className="font-medium">{heading}</h4>
        {description && <p className="text-xs text-default-500">{description}</p>}
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {propertiesOf(schema).map(([key, node]) => (
          <SchemaField
            key={key}
            namespace={namespace}
            path={[key]}
            node={node}
            value={Object.hasOwn(object, key) ? object[key] : defaultOf(node)}
            onChange={change}
            uiLanguage={uiLanguage}
            labels={labels}
          />
        ))}
      </div>
    </section>
  );
}
