import { Button, Divider } from "@heroui/react";
import { NumberInput } from "../../components/NumberInput";
import { RegionPicker } from "../../wizard/RegionPicker";
import { TAX_RANGE_ERROR, TAX_RATE_RULE } from "../settings-model";
import type { SiteSettingsModel } from "../use-site-settings";

export function RegionTab({ model }: { model: SiteSettingsModel }) {
  const { fields, saved, busy } = model;
  return (
    <div className="flex max-w-2xl flex-col gap-4">
      <RegionPicker value={fields.region} onChange={model.setRegion} />
      <p className="text-sm text-default-500">修改销售区域可能影响已有商品定价与结账体验；建议在开业前确定。</p>
      <div className="flex items-center gap-3">
        <Button color="primary" isLoading={busy.region} onPress={() => void model.saveRegion()} data-testid="site-settings-region-save-btn">
          保存销售区域
        </Button>
        {saved.region && <span className="text-sm text-success">销售区域已更新</span>}
      </div>
      <Divider />
      <div className="flex flex-col gap-2">
        <h3 className="font-semibold">销售税率</h3>
        <p className="text-sm text-default-500">国家级默认税率(百分比),结算时自动计入订单税额;税率按国家平台共享</p>
        <NumberInput
          className="max-w-[200px]"
          label={`税率 % (${fields.region.country_code.toUpperCase()})`}
          labelPlacement="outside"
          placeholder=" "
          mustHoldNumber
          rule={TAX_RATE_RULE}
          ruleText={TAX_RANGE_ERROR}
          value={fields.taxText}
          onValueChange={model.setTaxText}
          data-testid="site-settings-tax-rate-input"
        />
        <div className="flex items-center gap-3">
          <Button
            color="primary"
            variant={fields.rateKnown ? "flat" : "solid"}
            isLoading={busy.tax}
            onPress={() => void model.saveTax()}
            data-testid="site-settings-tax-save-btn"
          >
            {fields.rateKnown ? "更新税率" : "启用销售税"}
          </Button>
          {saved.tax && <span className="text-sm text-success">税率已更新</span>}
        </div>
      </div>
    </div>
  );
}
