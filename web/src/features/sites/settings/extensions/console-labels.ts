// Texts of the extension console and the stories editor, in Chinese and English.

import { localeChain } from "./locale";

const ZH = {
  add: "添加",
  delete: "删除",
  emptyItems: "暂无条目。",
  noExtensions: "当前站点没有可配置的私有扩展。",
  pluginId: "插件 ID",
  save: "保存扩展设置",
  notANumber: "请输入数字",
  settings: "基础设置",
  content: "内容设置",
  saved: "扩展设置已保存",
  contentLocale: "内容语言",
  overview: "概览",
  resources: "关联资源",
  schemaUnavailable: "此分区暂无可编辑字段。",
  locales: "内容语言",
  scope: "作用域",
  active: "已启用",
  planned: "规划中",
  external: "外部接入",
  blocked: "待配置",
  refresh: "刷新",
  storyEmpty: "暂无故事内容。",
  saveStory: "保存故事",
  publishStory: "发布故事",
  storyTitle: "标题",
  storySlug: "Slug",
  storyCategoryKey: "分类 Key",
  storyVolumeKey: "卷册 Key",
  storySummary: "摘要",
  storyLoadError: "故事加载失败",
  storySaveError: "故事保存失败",
  storyPublishError: "故事发布失败",
};

export type ConsoleLabels = typeof ZH;

const EN: ConsoleLabels = {
  add: "Add",
  delete: "Delete",
  emptyItems: "No items yet.",
  noExtensions: "This site has no configurable private extensions.",
  pluginId: "Plugin ID",
  save: "Save extension settings",
  notANumber: "Enter a number.",
  settings: "Settings",
  content: "Content settings",
  saved: "Extension settings saved",
  contentLocale: "Content language",
  overview: "Overview",
  resources: "Resources",
  schemaUnavailable: "No editable fields in this section.",
  locales: "Content locales",
  scope: "Scope",
  active: "Active",
  planned: "Planned",
  external: "External",
  blocked: "Blocked",
  refresh: "Refresh",
  storyEmpty: "No stories yet.",
  saveStory: "Save story",
  publishStory: "Publish story",
  storyTitle: "Title",
  storySlug: "Slug",
  storyCategoryKey: "Category key",
  storyVolumeKey: "Volume key",
  storySummary: "Summary",
  storyLoadError: "Could not load stories",
  storySaveError: "Could not save story",
  storyPublishError: "Could not publish story",
};

const TABLE: Record<string, ConsoleLabels> = { "zh-CN": ZH, zh: ZH, "en-US": EN, en: EN };

/** The labels of the first language of the chain that the table has. */
export function consoleLabels(language: string): ConsoleLabels {
  const code = localeChain(language).find((c) => Object.hasOwn(TABLE, c));
  return TABLE[code ?? "zh-CN"];
}
