// The "config" tab: the gateway's configuration by its schema or as JSON. Keys
// that the enterprise platform governs are refused; secrets are shown masked
// and restored before saving. The configuration is never written to the console.
// Its fields are drawn a page at a time, and a text too long for a text field
// (the raw JSON or a field's value) is shown instead of edited.

import { Button, ButtonGroup, Checkbox, Chip, Input, Select, SelectItem, Textarea } from "@heroui/react";
import { Braces, ListChecks, Save } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { gatewayCall } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { useOpenclawHostContext } from "../host/host-context";
import { LongJson, LongText, TooLongToEdit, usePagedList } from "../gateway-text/GatewayText";
import { EDIT_CHARS, NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import {
  findRefusedKey,
  formFields,
  maskSecrets,
  configNumberRefusal,
  NOT_A_NUMBER,
  NOT_EXACT_NUMBER,
  numberFieldRefusal,
  parseConfigText,
  readConfigNumber,
  PARSE_FAILED_PREFIX,
  restoreSecrets,
  toRawText,
  valueAt,
  withValueAt,
  type ConfigObject,
  type SchemaProperty,
} from "./config-rules";
import { configFailureText } from "./config-failure";
import { fetchGovernedProviders, type GovernedProvider } from "./provider-list";

export const GOVERNED_REFUSAL =
  "LLM 配置已被 korvex-core 治理(patch 0005),不接受本地 API key 写入。请在 /platform/openclaw/llm-providers 配置。";

export function ConfigView() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const { authTokens, coreBaseUrl } = useOpenclawHostContext();
  const accessToken = authTokens?.accessToken ?? null;
  const [config, setConfig] = useState<ConfigObject | null>(null);
  const [schema, setSchema] = useState<Record<string, unknown> | null>(null);
  const [raw, setRaw] = useState("");
  const [mode, setMode] = useState<"form" | "raw">("form");
  const [dirty, setDirty] = useState(false);
  const [providers, setProviders] = useState<GovernedProvider[]>([]);
  const [error, setError] = useState<string | null>(null);
  /** The texts of number fields that hold no number, by key: shown as typed, never saved. */
  const [unreadable, setUnreadable] = useState<Record<string, string>>({});
  /** The configuration as the gateway gave it (secrets in the clear), for restoring masked values. */
  const original = useRef<ConfigObject>({});

  const load = useCallback(async () => {
    if (client.status !== "open") return;
    try {
      const [configReply, schemaReply] = await Promise.all([gatewayCall(client, "config.get", {}), gatewayCall(client, "config.schema", {})]);
      const loaded = configReply.config && typeof configReply.config === "object" ? configReply.config : {};
      original.current = loaded;
      const shown = maskSecrets(loaded);
      setConfig(shown);
      setSchema(Object.keys(schemaReply).length > 0 ? schemaReply : null);
      setRaw(toRawText(shown));
      setUnreadable({});
      setDirty(false);
    } catch (reason) {
      setError(configFailureText("load", reason));
    }
  }, [client]);

  useEffect(() => {
    void load();
  }, [load, accessToken, coreBaseUrl]);

  useEffect(() => {
    let current = true;
    fetchGovernedProviders(coreBaseUrl, accessToken).then(
      (list) => current && setProviders(list),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [client, accessToken, coreBaseUrl]);

  const change = (key: string, value: unknown) => {
    const next = withValueAt(config ?? {}, key, value);
    setConfig(next);
    setRaw(toRawText(next));
    setDirty(true);
  };

  const changeNumber = (key: string, text: string) => {
    const number = readConfigNumber(text);
    if (number === null) {
      setUnreadable((current) => ({ ...current, [key]: text }));
      setDirty(true);
      return;
    }
    setUnreadable(({ [key]: _dropped, ...rest }) => rest);
    change(key, number);
  };

  const save = async () => {
    setError(null);
    let edited: ConfigObject;
    if (mode === "raw") {
      const parsed = parseConfigText(raw, t("config.parse_failed", PARSE_FAILED_PREFIX));
      if ("error" in parsed) {
        setError(parsed.error);
        return;
      }
      edited = parsed.config;
    } else {
      const [refusedKey] = Object.keys(unreadable);
      if (refusedKey !== undefined) {
        setError(numberFieldRefusal(refusedKey, configNumberRefusal(unreadable[refusedKey]) ?? NOT_A_NUMBER));
        return;
      }
      edited = config ?? {};
    }
    if (findRefusedKey(edited) !== null) {
      setError(t("config.governed_refusal", GOVERNED_REFUSAL));
      return;
    }
    try {
      await gatewayCall(client, "config.set", { config: restoreSecrets(edited, original.current) });
      setDirty(false);
      await load();
    } catch (reason) {
      setError(configFailureText("save", reason));
    }
  };

  return (
    <div className="flex flex-col gap-3 p-4" data-testid="config-view">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="flex-1 text-base font-semibold text-foreground">{t("config.heading", " 配置")}</h2>
        <ButtonGroup size="sm" variant="flat">
          <Button aria-pressed={mode === "form"} color={mode === "form" ? "primary" : "default"} startContent={<ListChecks size={14} />} onPress={() => setMode("form")}>
            {t("config.mode_form", " 表单")}
          </Button>
          <Button aria-pressed={mode === "raw"} color={mode === "raw" ? "primary" : "default"} startContent={<Braces size={14} />} onPress={() => setMode("raw")}>
            {t("config.mode_raw", " JSON")}
          </Button>
        </ButtonGroup>
        <Button size="sm" color="primary" isDisabled={!dirty} startContent={<Save size={14} />} onPress={() => void save()}>
          {t("config.save", " 保存")}
        </Button>
      </div>
      {error && (
        <div role="alert" className="rounded-lg border border-danger-200 bg-danger-50 px-3 py-2 text-sm text-danger-700" data-testid="config-error">
          <LongText text={error} as="div" className="whitespace-pre-wrap break-words" />
        </div>
      )}
      <section className="flex flex-col gap-2 rounded-xl border border-divider bg-content2 p-3" data-testid="provider-block">
        <div className="text-sm font-semibold text-foreground">{t("config.providers_title", "LLM Provider(由 korvex-core 治理,只读)")}</div>
        <p className="text-xs text-default-500">
          {t("config.providers_note", "patch 0005 强制所有 LLM 调用走 korvex-core /platform/llm/proxy。本地不存 API key,不接受本地配置。")}
        </p>
        {providers.length === 0 ? (
          <div className="text-xs text-warning-600">{t("config.providers_missing", "未拉取到(可能未登录或 korvex-core 未启动)")}</div>
        ) : (
          <ul className="flex flex-col gap-1">
            {providers.map((p, i) => (
              <li key={p.id ?? i} className="flex items-center gap-2 text-xs" data-testid="provider-row">
                <span className="font-medium text-foreground">{p.provider}</span>
                <span className="font-mono text-default-600">{p.model}</span>
                <Chip size="sm" variant="flat" color={p.enabled ? "success" : "default"}>
                  {p.enabled ? t("config.enabled", "启用") : t("config.disabled", "禁用")}
                </Chip>
              </li>
            ))}
          </ul>
        )}
      </section>
      {mode === "raw" && raw.length > EDIT_CHARS ? (
        <TooLongToEdit value={raw} testId="config-raw-too-long" />
      ) : mode === "raw" ? (
        <Textarea
          aria-label="JSON"
          minRows={28}
          maxRows={28}
          spellCheck="false"
          classNames={{ input: "font-mono text-xs" }}
          value={raw}
          onValueChange={(text) => {
            setRaw(text);
            setDirty(true);
          }}
        />
      ) : config && schema ? (
        <ConfigForm schema={schema} config={config} unreadable={unreadable} onChange={change} onNumberText={changeNumber} />
      ) : (
        <div className="text-sm text-default-500">{t("config.loading", "加载中…")}</div>
      )}
    </div>
  );
}

/** The form's fields, a page at a time. */
function ConfigForm({
  schema,
  config,
  unreadable,
  onChange,
  onNumberText,
}: {
  schema: Record<string, unknown>;
  config: ConfigObject;
  unreadable: Record<string, string>;
  onChange: (key: string, value: unknown) => void;
  onNumberText: (key: string, text: string) => void;
}) {
  const fields = useMemo(() => formFields(schema), [schema]);
  const page = usePagedList(fields);
  return (
    <div className="flex flex-col gap-4" data-testid="config-form">
      {page.shown.map(([key, property]) => (
        <ConfigField
          key={key}
          name={key}
          property={property}
          value={valueAt(config, key)}
          unreadableText={unreadable[key]}
          onChange={(value) => onChange(key, value)}
          onNumberText={(text) => onNumberText(key, text)}
        />
      ))}
      {page.more}
    </div>
  );
}

/** A choice among an enum's values, listed a page at a time (the chosen one always among them). */
function EnumField({ name, values, value, onChange }: { name: string; values: unknown[]; value: unknown; onChange: (value: unknown) => void }) {
  const options = useMemo(() => values.map(String), [values]);
  const chosen = typeof value === "string" && options.includes(value) ? value : null;
  const page = usePagedList(options);
  const listed = chosen !== null && !page.shown.includes(chosen) ? [chosen, ...page.shown] : page.shown;
  return (
    <Select
      aria-label={name}
      size="sm"
      selectedKeys={chosen !== null ? [chosen] : []}
      listboxProps={{ bottomContent: page.more }}
      onSelectionChange={(keys) => {
        const picked = [...(keys as Set<string>)][0];
        if (picked !== undefined) onChange(picked);
      }}
    >
      {listed.map((option) => (
        <SelectItem key={option} textValue={shortText(option)}>
          {shortText(option)}
        </SelectItem>
      ))}
    </Select>
  );
}

function ConfigField({
  name,
  property,
  value,
  unreadableText,
  onChange,
  onNumberText,
}: {
  name: string;
  property: SchemaProperty;
  value: unknown;
  /** The field's text when it holds no number. */
  unreadableText: string | undefined;
  onChange: (value: unknown) => void;
  onNumberText: (text: string) => void;
}) {
  const t = useOpenclawTexts();
  const label = (
    <div className="flex min-w-0 flex-col">
      <span className="truncate font-mono text-sm text-foreground">{shortText(name)}</span>
      {property.description && <span className="wrap-anywhere text-xs text-default-500">{shortText(String(property.description), NOTICE_CHARS)}</span>}
    </div>
  );
  let input;
  if (property.type === "string" && Array.isArray(property.enum)) {
    input = <EnumField name={name} values={property.enum} value={value} onChange={onChange} />;
  } else if (property.type === "string" && typeof value === "string" && value.length > EDIT_CHARS) {
    input = <TooLongToEdit value={value} />;
  } else if (property.type === "string") {
    input = <Input aria-label={name} size="sm" value={typeof value === "string" ? value : ""} onValueChange={onChange} />;
  } else if (property.type === "number") {
    input = (
      <Input
        aria-label={name}
        size="sm"
        type="number"
        value={unreadableText ?? (typeof value === "number" ? String(value) : "")}
        onValueChange={onNumberText}
        validationBehavior="aria"
        isInvalid={unreadableText !== undefined}
        errorMessage={unreadableText === undefined ? undefined : configNumberRefusal(unreadableText) === NOT_EXACT_NUMBER ? NOT_EXACT_NUMBER : t("config.not_a_number", NOT_A_NUMBER)}
      />
    );
  } else if (property.type === "boolean") {
    input = (
      <Checkbox aria-label={name} isSelected={value === true} onValueChange={onChange}>
        {value === true ? t("config.enabled", "启用") : t("config.disabled", "禁用")}
      </Checkbox>
    );
  } else {
    input = <LongJson value={value ?? null} className="max-h-48 overflow-auto rounded bg-default-100 p-2 text-xs text-default-700" />;
  }
  return (
    <div className="flex flex-col gap-1.5" data-testid="config-field">
      {label}
      {input}
    </div>
  );
}
