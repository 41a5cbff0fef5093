import { Button, Input, Textarea } from "@heroui/react";
import type { SiteRecord } from "../../api/site-records";
import { platformHost } from "../../utils/site-address";
import type { SiteSettingsModel } from "../use-site-settings";

export function GeneralTab({ model, record }: { model: SiteSettingsModel; record: SiteRecord }) {
  const { fields } = model;
  return (
    <div className="flex max-w-2xl flex-col gap-4">
      <Input label="站点名称" labelPlacement="outside" placeholder=" " value={fields.name} onValueChange={fields.setName} data-testid="site-settings-name" />
      <Input label="系统域名" labelPlacement="outside" value={platformHost(record) || "—"} isReadOnly description="由平台分配，不可修改" />
      <Textarea label="描述" labelPlacement="outside" minRows={3} maxRows={3} value={fields.description} onValueChange={fields.setDescription} data-testid="site-settings-description" />
      <div>
        <Button color="primary" isLoading={model.busy.general} onPress={() => void model.saveGeneral()} data-testid="site-settings-save-btn">
          保存
        </Button>
      </div>
    </div>
  );
}
