import { Button } from "@heroui/react";
import { Copy } from "@phosphor-icons/react";
import type { DnsInstructions } from "../settings-model";

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A refused clipboard leaves the value on screen to copy by hand.
  }
}

/** The DNS records a bind asked for, each with a copy button for its value. */
export function DnsGuide({ dns }: { dns: DnsInstructions }) {
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-primary-200 bg-primary-50/40 p-4" data-testid="dns-guide">
      <h3 className="font-semibold">DNS 配置指引</h3>
      {dns.summary && <p className="text-sm text-default-600">{dns.summary}</p>}
      {dns.records.map((record, index) => (
        <div key={index} className="flex flex-col gap-1 rounded-lg border border-divider bg-content1 p-3 text-sm" data-testid="dns-record">
          <div className="flex items-center justify-between">
            <span className="font-mono font-semibold">{record.type.toUpperCase()}</span>
            <Button isIconOnly size="sm" variant="light" aria-label="复制" onPress={() => void copyText(record.value)}>
              <Copy size={16} />
            </Button>
          </div>
          <p>
            主机记录：<span className="font-mono">{record.host}</span>
          </p>
          <p className="break-all">
            记录值：<span className="font-mono">{record.value}</span>
          </p>
          {record.note && <p className="text-xs text-default-500">{record.note}</p>}
        </div>
      ))}
    </div>
  );
}
