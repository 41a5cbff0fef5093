import { Button } from "@heroui/react";
import { useState } from "react";
import type { SiteRecord } from "../../api/site-records";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { PageSection } from "../../components/PageSection";
import type { SiteSettingsModel } from "../use-site-settings";

export function DangerTab({ model, record, onSiteDeleted }: { model: SiteSettingsModel; record: SiteRecord; onSiteDeleted: () => void }) {
  const [confirming, setConfirming] = useState(false);
  const confirm = async () => {
    if (await model.deleteSite()) {
      setConfirming(false);
      onSiteDeleted();
    }
  };
  return (
    <PageSection title="删除站点" subtitle="永久删除该站点及关联的页面与商品">
      <p className="text-sm text-default-500">同企业下其他站点不受影响；企业级分类与促销若被多站共用则保留。</p>
      <div>
        <Button color="danger" onPress={() => setConfirming(true)} data-testid="site-delete-btn">
          删除此站点
        </Button>
      </div>
      <ConfirmDialog
        isOpen={confirming}
        title="删除站点"
        confirmLabel="确认删除"
        busy={model.busy.delete}
        error={model.message}
        onConfirm={() => void confirm()}
        onClose={() => setConfirming(false)}
        testId="site-delete-dialog"
        confirmTestId="site-delete-confirm-btn"
      >
        <p>确定删除站点「{record.name}」？</p>
        <p className="text-default-500">将永久删除该站点的页面、商品及相关配置，此操作不可恢复。</p>
      </ConfirmDialog>
    </PageSection>
  );
}
