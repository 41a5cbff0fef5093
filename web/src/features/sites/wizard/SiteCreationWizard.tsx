import { Button } from "@heroui/react";
import { useAccessToken } from "../../../lib/access/access-state";
import { siteApi } from "../api/site-api";
import type { SiteRecord } from "../api/site-records";
import { SignInLine } from "../components/SignInLine";
import { useSiteQuery } from "../hooks/use-site-query";
import { useSiteWizardStore, WIZARD_STEPS, type WizardStep } from "../stores/site-wizard-store";
import { PublishStep } from "./PublishStep";
import { templatesOf } from "./site-template";
import { canGoNext } from "./wizard-rules";
import { RegionStep, SiteInfoStep, TemplateStep } from "./WizardSteps";

function StepChips({ current, onJump }: { current: WizardStep; onJump: (step: WizardStep) => void }) {
  const index = WIZARD_STEPS.indexOf(current);
  return (
    <ol className="flex flex-wrap gap-2" aria-label="建站步骤">
      {WIZARD_STEPS.map((step, i) => {
        const tone =
          i === index ? "bg-primary text-primary-foreground" : i < index ? "bg-success-100 text-success-700" : "bg-default-100 text-default-500";
        return (
          <li key={step}>
            <button
              type="button"
              data-testid="wizard-step-chip"
              aria-current={i === index ? "step" : undefined}
              className={`rounded-full px-3 py-1 text-sm font-medium transition-colors ${tone}`}
              onClick={() => onJump(step)}
            >
              {i < index ? `✓ ${step}` : step}
            </button>
          </li>
        );
      })}
    </ol>
  );
}

/** Creates a storefront site in four steps: template, name, sales region, preview and create. */
export function SiteCreationWizard({ onPublishSuccess }: { onPublishSuccess: (site: SiteRecord) => void }) {
  const token = useAccessToken();
  const wizard = useSiteWizardStore();
  const templates = useSiteQuery({ key: ["templates", "home"], load: () => siteApi.templates.list("home").then(templatesOf) });

  if (token === null) return <SignInLine text="请先登录以使用建站向导" />;
  const step = wizard.section;
  const index = WIZARD_STEPS.indexOf(step);
  return (
    <div className="flex flex-col gap-6" data-testid="site-wizard">
      <div>
        <h1 className="text-xl font-semibold">建站向导</h1>
        <p className="text-sm text-default-500">4 步快速创建品牌独立站 · 预览发布后可继续完善商品</p>
      </div>
      <StepChips current={step} onJump={wizard.setSection} />
      {step === "选择模板" ? <TemplateStep templates={templates} /> : null}
      {step === "站点配置" ? <SiteInfoStep /> : null}
      {step === "销售区域" ? <RegionStep /> : null}
      {step === "预览发布" ? <PublishStep onPublishSuccess={onPublishSuccess} /> : null}
      {index < WIZARD_STEPS.length - 1 ? (
        <div className="flex gap-3">
          {index > 0 ? (
            <Button variant="flat" data-testid="wizard-prev-btn" onPress={() => wizard.setSection(WIZARD_STEPS[index - 1])}>
              上一步
            </Button>
          ) : null}
          <Button color="primary" data-testid="wizard-next-btn" isDisabled={!canGoNext(step, wizard)} onPress={() => wizard.setSection(WIZARD_STEPS[index + 1])}>
            下一步
          </Button>
        </div>
      ) : null}
    </div>
  );
}
