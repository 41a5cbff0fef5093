// The creation wizard's input, kept while its steps are left and revisited.
// Every opening of the wizard starts from `reset`.

import { create } from "zustand";
import type { SiteRecord } from "../api/site-records";
import type { SiteTemplate } from "../wizard/site-template";

export const WIZARD_STEPS = ["选择模板", "站点配置", "销售区域", "预览发布"] as const;
export type WizardStep = (typeof WIZARD_STEPS)[number];

export interface SiteWizardState {
  section: WizardStep;
  selectedTemplate: SiteTemplate | null;
  siteName: string;
  description: string;
  regionCountryCode: string;
  regionCurrencyCode: string;
  regionSkipped: boolean;
  createdSite: SiteRecord | null;
  setSection(section: WizardStep): void;
  setSelectedTemplate(template: SiteTemplate | null): void;
  setSiteName(name: string): void;
  setDescription(description: string): void;
  setRegionCountryCode(code: string): void;
  setRegionCurrencyCode(code: string): void;
  setRegionSkipped(skipped: boolean): void;
  setCreatedSite(site: SiteRecord | null): void;
  reset(): void;
}

const initial = {
  section: WIZARD_STEPS[0],
  selectedTemplate: null,
  siteName: "",
  description: "",
  regionCountryCode: "us",
  regionCurrencyCode: "usd",
  regionSkipped: false,
  createdSite: null,
} as const;

export const useSiteWizardStore = create<SiteWizardState>()((set) => ({
  ...initial,
  setSection: (section) => set({ section }),
  setSelectedTemplate: (selectedTemplate) => set({ selectedTemplate }),
  setSiteName: (siteName) => set({ siteName }),
  setDescription: (description) => set({ description }),
  setRegionCountryCode: (regionCountryCode) => set({ regionCountryCode, regionSkipped: false }),
  setRegionCurrencyCode: (regionCurrencyCode) => set({ regionCurrencyCode, regionSkipped: false }),
  setRegionSkipped: (regionSkipped) =>
    set(regionSkipped ? { regionSkipped, regionCountryCode: "us", regionCurrencyCode: "usd" } : { regionSkipped }),
  setCreatedSite: (createdSite) => set({ createdSite }),
  reset: () => set(initial),
}));
