// The input forms of the import sources: Amazon links, a store's credentials, a CSV file.

import { Button, Card, CardBody, Input, Textarea } from "@heroui/react";
import { FileCsv, ShieldCheck, X } from "@phosphor-icons/react";
import { useRef, useState, type ReactNode } from "react";
import { isDroppableTable, kilobytes, type SavedCredential, type StoreInputs, type StoreSourceKey } from "./import-rules";

export function AmazonForm({ text, onChange }: { text: string; onChange: (text: string) => void }) {
  return (
    <div className="flex flex-col gap-3">
      <h3 className="font-medium">Amazon 商品导入</h3>
      <p className="text-sm text-default-500">每行粘贴一个商品链接，支持 Amazon 商品页（路径含 /dp/）与 Walmart 商品页（路径含 /ip/）。</p>
      <Textarea
        label="商品 URL 列表"
        minRows={4}
        maxRows={10}
        placeholder={"https://www.amazon.com/dp/B0C1X2Y3Z4\nhttps://www.amazon.com/dp/B0D5E6F7G8"}
        value={text}
        onValueChange={onChange}
        data-testid="amazon-links-input"
      />
      <p className="text-xs text-default-400">提示: 建议每次导入不超过 20 个商品，系统会自动控制爬取速率</p>
    </div>
  );
}

const STORE_FORMS: Record<StoreSourceKey, { heading: string; domainLabel: string; domainPlaceholder: string; hint: string }> = {
  shopify: {
    heading: "Shopify 店铺导入",
    domainLabel: "店铺域名",
    domainPlaceholder: "your-store.myshopify.com",
    hint: "在 Shopify 后台 > Settings > Apps and sales channels > Develop apps 中创建应用并获取 Access Token。 需要 read_products 权限。",
  },
  shoplazza: {
    heading: "Shoplazza (店匠) 店铺导入",
    domainLabel: "店铺域名",
    domainPlaceholder: "your-store.myshoplaza.com",
    hint: "在店匠后台 > 应用管理 > 自定义应用 中创建应用获取凭证。",
  },
  woo: {
    heading: "WooCommerce 站点导入",
    domainLabel: "站点地址",
    domainPlaceholder: "shop.example.com",
    hint: "在 WooCommerce > Settings > Advanced > REST API 中创建 API Key (Read 权限)。",
  },
};

export interface StoreFormProps {
  source: StoreSourceKey;
  inputs: StoreInputs;
  onInputs: (patch: Partial<StoreInputs>) => void;
  saved: SavedCredential;
  editing: boolean;
  saving: boolean;
  onSave: () => void;
  onReplace: () => void;
  onRemove: () => void;
}

/** A secret input: hidden, never offered to the browser's form memory. */
function SecretInput({ label, value, placeholder, onChange, testId }: { label: string; value: string; placeholder?: string; onChange: (v: string) => void; testId: string }) {
  return <Input label={label} type="password" autoComplete="off" value={value} placeholder={placeholder} onValueChange={onChange} data-testid={testId} />;
}

export function StoreForm({ source, inputs, onInputs, saved, editing, saving, onSave, onReplace, onRemove }: StoreFormProps) {
  const form = STORE_FORMS[source];
  return (
    <div className="flex flex-col gap-3">
      <h3 className="font-medium">{form.heading}</h3>
      <p className="text-sm text-default-500">凭证只保存一次(进平台 Vault 加密托管),导入时零明文传输</p>
      {saved.exists && !editing ? (
        <Card shadow="none" className="border border-success-200 bg-success-50" data-testid="saved-credential-card">
          <CardBody className="flex flex-row flex-wrap items-center gap-3">
            <ShieldCheck className="text-success" size={24} />
            <div className="min-w-0 flex-1 text-sm">
              <p className="font-medium">凭证已托管于平台 Vault</p>
              <p className="text-default-600">{saved.shopDomain}</p>
              <p className="text-default-500">{saved.secretTail}</p>
            </div>
            <Button size="sm" variant="flat" onPress={onReplace}>
              更换
            </Button>
            <Button size="sm" variant="flat" color="danger" onPress={onRemove}>
              删除
            </Button>
          </CardBody>
        </Card>
      ) : (
        <>
          <Input label={form.domainLabel} placeholder={form.domainPlaceholder} value={inputs.shopDomain} onValueChange={(shopDomain) => onInputs({ shopDomain })} data-testid="shop-domain-input" />
          {source === "woo" ? (
            <>
              <Input
                label="Consumer Key"
                autoComplete="off"
                placeholder="ck_xxxxxxxxxxxxxxxx"
                value={inputs.consumerKey}
                onValueChange={(consumerKey) => onInputs({ consumerKey })}
                data-testid="consumer-key-input"
              />
              <SecretInput label="Consumer Secret" placeholder="cs_xxxxxxxxxxxxxxxx" value={inputs.consumerSecret} onChange={(consumerSecret) => onInputs({ consumerSecret })} testId="consumer-secret-input" />
            </>
          ) : (
            <SecretInput
              label={source === "shopify" ? "Admin API Access Token" : "Access Token"}
              placeholder={source === "shopify" ? "shpat_xxxxxxxxxxxxxxxx" : undefined}
              value={inputs.accessToken}
              onChange={(accessToken) => onInputs({ accessToken })}
              testId="access-token-input"
            />
          )}
          <p className="text-xs text-default-400">{form.hint}</p>
          <div>
            <Button color="primary" variant="flat" isLoading={saving} onPress={onSave} data-testid="save-credentials-btn">
              保存凭证到平台 Vault
            </Button>
          </div>
        </>
      )}
    </div>
  );
}

const COLUMN_HELP: Array<[string, string]> = [
  ["title / name / 商品名称", "商品标题（必需）"],
  ["sku", "商品 SKU"],
  ["price / 价格", "商品价格"],
  ["description / 描述", "商品描述"],
  ["images / image_url / 图片", "图片 URL（多个用分号分隔）"],
  ["category / 分类", "商品分类"],
];

export function CsvForm({ file, onFile }: { file: File | null; onFile: (file: File | null) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  let body: ReactNode;
  if (file) {
    body = (
      <div className="flex items-center gap-2 text-sm" data-testid="chosen-file">
        <FileCsv size={20} />
        <span className="font-medium">{file.name}</span>
        <span className="text-default-500">({kilobytes(file.size)})</span>
        <Button size="sm" isIconOnly variant="light" aria-label="移除文件" onPress={() => onFile(null)}>
          <X />
        </Button>
      </div>
    );
  } else {
    body = (
      <p className="text-sm text-default-500">
        拖拽 CSV 文件到这里，或{" "}
        <button type="button" className="text-primary underline" onClick={() => input.current?.click()}>
          点击选择文件
        </button>
      </p>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <h3 className="font-medium">CSV 文件导入</h3>
      <p className="text-sm text-default-500">上传包含商品信息的 CSV 文件。系统会自动识别列名映射（title, sku, price, description, images 等）。</p>
      <div
        className={`flex min-h-24 items-center justify-center rounded-large border-2 border-dashed p-4 ${over ? "border-primary bg-primary-50" : "border-default-300"}`}
        data-testid="csv-drop-area"
        onDragOver={(event) => {
          event.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(event) => {
          event.preventDefault();
          setOver(false);
          const [first] = [...event.dataTransfer.files];
          if (first && isDroppableTable(first.name)) onFile(first);
        }}
      >
        {body}
        <input
          ref={input}
          type="file"
          accept=".csv,.tsv"
          hidden
          data-testid="csv-file-input"
          onChange={(event) => {
            const [chosen] = [...(event.currentTarget.files ?? [])];
            if (chosen) onFile(chosen);
            event.currentTarget.value = "";
          }}
        />
      </div>
      <div className="text-xs text-default-500">
        <p className="mb-1 font-medium">支持的列名（自动识别）:</p>
        {/* One typeface for both columns, on one baseline per row, so the pairs line up. */}
        <dl className="grid grid-cols-[max-content_minmax(0,1fr)] items-baseline gap-x-4 gap-y-1" data-testid="csv-column-help">
          {COLUMN_HELP.map(([names, meaning]) => (
            <div key={names} className="contents">
              <dt className="font-medium text-default-600">{names}</dt>
              <dd>{meaning}</dd>
            </div>
          ))}
        </dl>
      </div>
    </div>
  );
}
