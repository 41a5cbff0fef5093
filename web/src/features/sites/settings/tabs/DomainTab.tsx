import { Button, Card, CardBody, Input, Link } from "@heroui/react";
import type { SiteRecord } from "../../api/site-records";
import { PageSection } from "../../components/PageSection";
import { openExternal } from "../../utils/open-external";
import { siteUrl } from "../../utils/site-address";
import { DnsGuide } from "../domain/DnsGuide";
import { DomainStatusChip } from "../domain/DomainStatusChip";
import { platformHost } from "../../utils/site-address";
import { domainStatusOf, isValidDomain } from "../settings-model";
import type { SiteSettingsModel } from "../use-site-settings";

export function DomainTab({ model, record }: { model: SiteSettingsModel; record: SiteRecord }) {
  const { fields, busy } = model;
  const typed = fields.domain;
  const invalid = typed !== "" && !isValidDomain(typed);
  const address = siteUrl(record);
  const boundDomain = typeof record.domain === "string" ? record.domain : "";
  const verified = domainStatusOf(record.domain_status) === "verified";
  return (
    <PageSection title="访问域名">
      <div className="flex max-w-2xl flex-col gap-4">
        <Card shadow="none" className="border border-divider">
          <CardBody className="gap-1 p-4">
            <p className="text-xs text-default-500">系统分配域名</p>
            <p className="font-mono">{platformHost(record) || "—"}</p>
            {address && (
              <Link size="sm" href={address} onPress={() => void openExternal(address)} onClick={(event) => event.preventDefault()}>
                {address}
              </Link>
            )}
          </CardBody>
        </Card>
        <div className="flex items-end gap-2">
          <Input
            label="自定义域名"
            labelPlacement="outside"
            placeholder="shop.example.com"
            description="绑定后请按下方 DNS 指引配置解析"
            value={typed}
            onValueChange={fields.setDomain}
            isInvalid={invalid}
            data-testid="site-settings-domain-input"
          />
          <Button color="primary" className="mb-6" isDisabled={typed === "" || invalid} isLoading={busy.bind} onPress={() => void model.bindDomain()} data-testid="site-settings-bind-domain-btn">
            绑定自定义域名
          </Button>
        </div>
        {boundDomain && (
          <Card shadow="none" className="border border-divider" data-testid="site-settings-domain-card">
            <CardBody className="gap-2 p-4">
              <div className="flex items-center gap-2">
                <span className="font-mono font-medium">{boundDomain}</span>
                <DomainStatusChip status={record.domain_status} />
              </div>
              {verified ? (
                <p className="text-sm text-success">所有权已验证，自定义域名已对外解析。</p>
              ) : (
                <>
                  <p className="text-sm text-default-500">配置下方 TXT 记录并等待 DNS 生效后点「验证」；验证通过前自定义域名不会对外解析。</p>
                  <div>
                    <Button size="sm" color="primary" variant="flat" isLoading={busy.verify} onPress={() => void model.verifyDomain()} data-testid="site-settings-verify-domain-btn">
                      验证所有权
                    </Button>
                  </div>
                  {fields.verifyReason && (
                    <p className="text-sm text-warning-600" data-testid="site-settings-verify-reason">
                      {fields.verifyReason}
                    </p>
                  )}
                </>
              )}
            </CardBody>
          </Card>
        )}
        {fields.dns && <DnsGuide dns={fields.dns} />}
      </div>
    </PageSection>
  );
}
