// Importing products into the entered site (section "import"): choose a source,
// preview what the service parsed, import. Store credentials go to the service
// once and are never kept here. The preview and the import are requested away from
// the page's thread (import-client.ts): a file of tens of thousands of products
// never holds the window. A preview whose input changed meanwhile (another file,
// source or text), or whose screen was left, is dropped: only the newest parse
// shows.

import { Button, Chip } from "@heroui/react";
import { ArrowLeft, CheckCircle, Warning } from "@phosphor-icons/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import type { JsonObject } from "../api/site-records";
import { NotLoaded } from "../components/Loaded";
import { PageSection } from "../components/PageSection";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { useActiveSiteStore } from "../stores/active-site-store";
import { errorText } from "../../../lib/errors/error-text";
import {
  amazonLinks,
  credentialsOf,
  IMPORT_SOURCES,
  importResultOf,
  isStoreSource,
  savedCredentialOf,
  type ImportResult,
  type ImportSourceKey,
  type StoreInputs,
} from "./import-rules";
import { requestImport, requestPreview, type ImportRequest } from "./import-client";
import { AmazonForm, CsvForm, StoreForm } from "./ImportSourceForms";
import { LongLines } from "./LongLines";
import { PreviewList } from "./PreviewList";

type Step = "source" | "preview" | "result";
const STEPS: Step[] = ["source", "preview", "result"];

const STEP_LABELS = ["选择数据源", "预览确认", "导入结果"];

/** The three steps: earlier ones marked done, the current one highlighted. */
function StepIndicator({ current }: { current: number }) {
  return (
    <ol className="flex flex-wrap items-center gap-2 text-sm" aria-label="导入步骤">
      {STEP_LABELS.map((label, i) => (
        <li
          key={label}
          aria-current={i === current ? "step" : undefined}
          className={`flex items-center gap-1 rounded-full px-3 py-1 ${i === current ? "bg-primary text-primary-foreground" : i < current ? "bg-success-50 text-success-700" : "bg-default-100 text-default-500"}`}
        >
          {i < current ? <CheckCircle /> : <span>{i + 1}</span>} {label}
        </li>
      ))}
    </ol>
  );
}

function Warnings({ lines }: { lines: string[] }) {
  if (lines.length === 0) return null;
  return (
    <LongLines
      lines={lines}
      label="导入提示"
      className="flex flex-col gap-1 rounded-medium bg-warning-50 px-3 py-2 text-sm text-warning-700"
      lineClassName="flex items-center gap-2 py-0.5"
      height="15rem"
      testId="import-warnings"
      line={(line) => (
        <>
          <Warning className="shrink-0" /> {line}
        </>
      )}
    />
  );
}

const IMPORT_CREDENTIALS = ["import", "credentials"] as const;

export function ProductImport() {
  const siteId = useActiveSiteStore((s) => s.siteId);
  const [source, setSource] = useState<ImportSourceKey>("csv");
  const [step, setStep] = useState<Step>("source");
  const [parsing, setParsing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [preview, setPreview] = useState<JsonObject[]>([]);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [result, setResult] = useState<ImportResult | null>(null);
  const [links, setLinks] = useState("");
  const [inputs, setInputs] = useState<StoreInputs>({ shopDomain: "", accessToken: "", consumerKey: "", consumerSecret: "" });
  const [file, setFile] = useState<File | null>(null);
  const [savingCredentials, setSavingCredentials] = useState(false);
  const [editingCredentials, setEditingCredentials] = useState(false);

  // The parse under way (a new object for each): a newer parse, a change of what it was made
  // from, or leaving the screen drops it. An import's answer is dropped only when the screen is left.
  const parseRun = useRef<{ request: ImportRequest<unknown> | null }>({ request: null });
  const importRun = useRef<ImportRequest<unknown> | null>(null);
  const dropParse = useCallback(() => {
    parseRun.current.request?.cancel();
    parseRun.current = { request: null };
  }, []);
  useEffect(
    () => () => {
      dropParse();
      importRun.current?.cancel();
      importRun.current = null;
    },
    [dropParse],
  );
  /** What a parse is made from changes: the one under way no longer shows. */
  const inputChanged = () => {
    if (parseRun.current.request === null) return;
    dropParse();
    setParsing(false);
  };
  const chooseSource = (key: ImportSourceKey) => {
    if (key !== source) inputChanged();
    setSource(key);
  };
  const chooseFile = (chosen: File | null) => {
    inputChanged();
    setFile(chosen);
  };
  const editLinks = (text: string) => {
    inputChanged();
    setLinks(text);
  };

  // The saved store credentials: the store forms wait for them, and a failed load says so.
  const credentialsLoad = useSiteQuery({ key: IMPORT_CREDENTIALS, load: () => siteApi.import.credentials.list() });
  const credentials = credentialsLoad.data ?? null;
  const cache = useSiteCache();
  const fetchCredentials = () => cache.invalidate(IMPORT_CREDENTIALS);

  const saveCredentials = async () => {
    if (!isStoreSource(source)) return;
    setSavingCredentials(true);
    setWarnings([]);
    const values = credentialsOf(source, inputs);
    if (!values) {
      setWarnings(["请完整填写店铺域名与凭证"]);
    } else {
      try {
        await siteApi.import.credentials.save(source, values);
        setInputs((i) => ({ ...i, accessToken: "", consumerKey: "", consumerSecret: "" }));
        setEditingCredentials(false);
        await fetchCredentials();
      } catch (reason) {
        setWarnings([errorText(reason, "凭证保存失败")]);
      }
    }
    setSavingCredentials(false);
  };
  const removeCredentials = async () => {
    if (!isStoreSource(source)) return;
    try {
      await siteApi.import.credentials.remove(source);
      await fetchCredentials();
    } catch (reason) {
      setWarnings([errorText(reason, "凭证删除失败")]);
    }
  };

  const parse = async () => {
    dropParse();
    const run = parseRun.current;
    const current = () => parseRun.current === run;
    setParsing(true);
    setWarnings([]);
    try {
      let request: ImportRequest<{ products: JsonObject[]; warnings: string[] }> | null = null;
      if (source === "csv") {
        if (file) request = requestPreview({ file });
      } else if (source === "amazon") {
        const urls = amazonLinks(links);
        if (urls.length > 0) request = requestPreview({ json: { source_type: "amazon", urls } });
      } else if (!savedCredentialOf(credentials, source).exists) {
        setWarnings(["请先保存店铺凭证,再解析预览"]);
      } else {
        request = requestPreview({ json: { source_type: source } });
      }
      if (request) {
        run.request = request;
        const reply = await request.reply;
        if (!current()) return;
        setPreview(reply.products);
        if (reply.products.length > 0) {
          setWarnings(reply.warnings);
          setStep("preview");
        } else {
          setWarnings([...reply.warnings, "未找到可导入的商品"]);
        }
      }
    } catch (reason) {
      if (current()) setWarnings([errorText(reason, "预览失败")]);
    } finally {
      if (current()) {
        run.request = null;
        setParsing(false);
      }
    }
  };

  const removeFromPreview = useCallback((index: number) => setPreview((list) => [...list.slice(0, index), ...list.slice(index + 1)]), []);

  const runImport = async () => {
    if (!siteId || preview.length === 0 || importRun.current) return;
    setImporting(true);
    let request: ImportRequest<unknown> | null = null;
    try {
      request = requestImport(preview, source);
      importRun.current = request;
      setResult(importResultOf(await request.reply));
      setStep("result");
    } catch (reason) {
      if (importRun.current === request) setWarnings([errorText(reason, "导入失败")]);
    } finally {
      if (importRun.current === request) {
        importRun.current = null;
        setImporting(false);
      }
    }
  };

  const backToSource = () => {
    setStep("source");
    setPreview([]);
    setWarnings([]);
    setResult(null);
  };

  return (
    <PageSection title="商品导入" subtitle="从 Amazon、Shopify、店匠、WooCommerce 或 CSV 文件导入商品到当前站点">
      <div data-testid="product-import" className="flex flex-col gap-4">
        <StepIndicator current={STEPS.indexOf(step)} />

        {step === "source" && (
          <>
            <div className="grid grid-cols-2 gap-2 md:grid-cols-5" role="radiogroup" aria-label="数据源">
              {IMPORT_SOURCES.map((entry) => (
                <button
                  key={entry.key}
                  type="button"
                  role="radio"
                  aria-checked={source === entry.key}
                  onClick={() => chooseSource(entry.key)}
                  className={`min-w-0 overflow-hidden rounded-large border p-3 text-left transition ${source === entry.key ? "border-primary bg-primary-50" : "border-default-200 hover:border-default-400"}`}
                  data-testid={`import-source-${entry.key}`}
                >
                  <p className="truncate font-medium">{entry.label}</p>
                  <p className="text-xs text-default-500">{entry.description}</p>
                </button>
              ))}
            </div>
            <div className="rounded-large border border-default-200 bg-content1 p-4">
              {source === "amazon" && <AmazonForm text={links} onChange={editLinks} />}
              {source === "csv" && <CsvForm file={file} onFile={chooseFile} />}
              {isStoreSource(source) && credentialsLoad.data === undefined && <NotLoaded query={credentialsLoad} fallback="凭证加载失败" />}
              {isStoreSource(source) && credentialsLoad.data !== undefined && (
                <StoreForm
                  source={source}
                  inputs={inputs}
                  onInputs={(patch) => setInputs((i) => ({ ...i, ...patch }))}
                  saved={savedCredentialOf(credentials, source)}
                  editing={editingCredentials}
                  saving={savingCredentials}
                  onSave={() => void saveCredentials()}
                  onReplace={() => setEditingCredentials(true)}
                  onRemove={() => void removeCredentials()}
                />
              )}
            </div>
            <Warnings lines={warnings} />
            <div>
              <Button color="primary" isLoading={parsing} onPress={() => void parse()} data-testid="parse-preview-btn">
                解析并预览
              </Button>
            </div>
          </>
        )}

        {step === "preview" && (
          <>
            <div className="flex flex-wrap items-center gap-3">
              <Button variant="flat" startContent={<ArrowLeft />} onPress={backToSource} isDisabled={importing}>
                返回
              </Button>
              <Chip color="primary" variant="flat" data-testid="preview-count">
                {preview.length} 个商品待导入
              </Chip>
              <Button color="primary" className="ml-auto" isLoading={importing} onPress={() => void runImport()} data-testid="confirm-import-btn">
                确认导入
              </Button>
            </div>
            <Warnings lines={warnings} />
            <PreviewList products={preview} onRemove={removeFromPreview} locked={importing} />
          </>
        )}

        {step === "result" && result && (
          <div className="flex flex-col items-center gap-3 py-6 text-center" data-testid="import-result">
            <CheckCircle size={48} className="text-success" />
            <h3 className="text-lg font-semibold">{result.message}</h3>
            <p>
              成功导入 <span className="font-semibold">{result.created}</span>
            </p>
            {result.failed > 0 && (
              <p className="text-danger">
                导入失败 <span className="font-semibold">{result.failed}</span>
              </p>
            )}
            {result.errors.length > 0 && (
              <div className="w-full max-w-xl text-left">
                <p className="text-sm font-medium">错误详情:</p>
                <LongLines
                  lines={result.errors}
                  label="错误详情"
                  className="rounded-medium bg-default-100 p-2 text-xs"
                  wholeClassName="max-h-40 overflow-y-auto"
                  height="9rem"
                  line={(error) => <>• {error}</>}
                />
              </div>
            )}
            <div className="flex gap-2">
              <Button variant="flat" onPress={backToSource}>
                继续导入
              </Button>
              <Button color="primary" onPress={() => useActiveSiteStore.getState().setWorkspace("products")} data-testid="view-products-btn">
                查看商品列表
              </Button>
            </div>
          </div>
        )}
      </div>
    </PageSection>
  );
}
