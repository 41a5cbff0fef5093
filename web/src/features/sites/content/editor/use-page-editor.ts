// State and actions of the page editor: loading the site's first page, block
// edits with a debounced autosave, saving, publishing and templates.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../../api/site-api";
import { isObject, listOf } from "../../api/site-records";
import { errorText } from "../../../../lib/errors/error-text";
import { siteWebUrl } from "../../../../config/build-settings";
import { openExternal } from "../../utils/open-external";
import { findBlockDefinition, copyDefaultProps, newBlockId } from "../blocks/block-library";
import type { PageBlock, PropValue } from "../blocks/block-types";
import { normalizeStoredBlocks, toStoredBlocks } from "../blocks/stored-blocks";
import {
  insertBlock,
  moveBlock,
  previewUrl,
  removeBlock,
  replaceBlock,
  templateCategory,
  withProp,
  withoutIds,
  type PageKind,
} from "./editor-model";

/** A page of the site service as the editor reads it. */
export interface PageRecord {
  id: string;
  slug: string;
  title?: string;
  status?: string;
  blocks?: unknown;
}

/** A template of the site service's list, as the editor reads it. */
export interface EditorTemplate {
  id: string;
  name: string;
  category?: string;
  description?: string;
  blocks?: unknown;
}

export const AUTOSAVE_DELAY_MS = 1200;
export const SAVED_FLAG_MS = 2000;
export const TEMPLATE_NAME_PROMPT = "模板名称(保存当前页面为商户模板):";

function pagesOf(reply: unknown): PageRecord[] {
  return listOf(reply, "pages")
    .filter(isObject).map((p) => ({ ...p, id: String(p.id ?? ""), slug: typeof p.slug === "string" ? p.slug : "" }));
}

function templatesOf(reply: unknown): EditorTemplate[] {
  return listOf(reply, "templates")
    .filter(isObject)
    .map((t) => ({ ...t, id: String(t.id ?? ""), name: typeof t.name === "string" ? t.name : String(t.id ?? "") }));
}

function extensionIdsOf(reply: unknown): string[] {
  return listOf(reply, "extensions")
    .filter(isObject).map((e) => String(e.id ?? "")).filter((id) => id !== "");
}

export type Device = "mobile" | "desktop";
export type LeftTab = "blocks" | "templates";

export function usePageEditor(siteId: string | null, siteSlug: string | null, token: string | null) {
  const [pages, setPages] = useState<PageRecord[]>([]);
  const [selectedPageId, setSelectedPageId] = useState<string | null>(null);
  const [pageKind, setPageKind] = useState<PageKind>("home");
  const [status, setStatus] = useState("draft");
  const [blocks, setBlocksState] = useState<PageBlock[]>([]);
  const [selected, setSelected] = useState<PageBlock | null>(null);
  const [pagesLoading, setPagesLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [device, setDevice] = useState<Device>("mobile");
  const [leftTab, setLeftTab] = useState<LeftTab>("blocks");
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const [templates, setTemplates] = useState<EditorTemplate[] | null>(null);
  const [templateError, setTemplateError] = useState<string | null>(null);
  const [awaitingTemplate, setAwaitingTemplate] = useState<string | null>(null);
  const [activeIds, setActiveIds] = useState<string[] | null>(null);
  const [previewVersion, setPreviewVersion] = useState(0);
  const [pageLoaded, setPageLoaded] = useState(false);

  // Values that timers and the unmount flush read after the render that set them.
  const blocksRef = useRef<PageBlock[]>([]);
  const pageIdRef = useRef<string | null>(null);
  const loadedRef = useRef(false);
  const draggingType = useRef<string | null>(null);
  const autosaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  pageIdRef.current = selectedPageId;

  const sendAutosave = useCallback(() => {
    autosaveTimer.current = null;
    const pageId = pageIdRef.current;
    if (!pageId || !loadedRef.current) return;
    siteApi.pages.update(pageId, { blocks: toStoredBlocks(blocksRef.current) }).then(
      () => {
        if (mounted.current) setPreviewVersion((v) => v + 1);
      },
      () => {
        /* autosave failures are silent; the next change arms a new one */
      },
    );
  }, []);

  const cancelAutosave = () => {
    if (autosaveTimer.current !== null) clearTimeout(autosaveTimer.current);
    autosaveTimer.current = null;
  };

  /** Replaces the block list: a change made by the user, which arms the autosave once the page is loaded. */
  const changeBlocks = useCallback(
    (next: PageBlock[]) => {
      blocksRef.current = next;
      setBlocksState(next);
      if (!loadedRef.current) return;
      cancelAutosave();
      autosaveTimer.current = setTimeout(sendAutosave, AUTOSAVE_DELAY_MS);
    },
    [sendAutosave],
  );

  /** Replaces the block list from the service: arms nothing. */
  const loadBlocks = (next: PageBlock[]) => {
    cancelAutosave();
    blocksRef.current = next;
    setBlocksState(next);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
      // A change still waiting for its autosave is sent now rather than lost.
      if (autosaveTimer.current !== null) {
        clearTimeout(autosaveTimer.current);
        sendAutosave();
      }
    };
  }, [sendAutosave]);

  const showSaved = () => {
    if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    setSaved(true);
    savedTimer.current = setTimeout(() => {
      savedTimer.current = null;
      setSaved(false);
    }, SAVED_FLAG_MS);
  };

  // Site change: the pages list and, beside it, the site's active extensions.
  useEffect(() => {
    if (!siteId || !token) return;
    let cancelled = false;
    setPagesLoading(true);
    siteApi.pages.list(siteId).then(
      (reply) => {
        if (cancelled) return;
        const list = pagesOf(reply);
        setPages(list);
        if (list.length > 0) setSelectedPageId((current) => current ?? list[0].id);
      },
      (failure) => {
        if (!cancelled) setError(errorText(failure, "加载页面失败"));
      },
    ).finally(() => {
      if (!cancelled) setPagesLoading(false);
    });
    setActiveIds(null);
    siteApi.extensionSettings.list(siteId).then(
      (reply) => {
        if (!cancelled) setActiveIds(extensionIdsOf(reply));
      },
      () => {
        if (!cancelled) setActiveIds([]);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [siteId, token]);

  // Page load: once a page is selected and the extension ids are known.
  useEffect(() => {
    if (!selectedPageId || activeIds === null) return;
    let cancelled = false;
    loadedRef.current = false;
    setPageLoaded(false);
    siteApi.pages.get(selectedPageId).then(
      (reply) => {
        if (cancelled) return;
        const page = isObject(reply) ? reply.page : undefined;
        if (!isObject(page)) {
          setError("加载页面失败");
          return;
        }
        setStatus(typeof page.status === "string" && page.status !== "" ? page.status : "draft");
        loadBlocks(normalizeStoredBlocks(page.blocks ?? [], activeIds));
        setSelected(null);
        loadedRef.current = true;
        setPageLoaded(true);
      },
      (failure) => {
        if (!cancelled) setError(errorText(failure, "加载页面失败"));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [selectedPageId, activeIds]);

  // Templates tab: fetched when shown and not loaded.
  useEffect(() => {
    if (leftTab !== "templates" || templates !== null || templateError !== null || !token) return;
    let cancelled = false;
    siteApi.templates.list().then(
      (reply) => {
        if (!cancelled) setTemplates(templatesOf(reply));
      },
      (failure) => {
        if (!cancelled) setTemplateError(errorText(failure, "加载模板失败"));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [leftTab, templates, templateError, token]);

  const showTab = (tab: LeftTab) => {
    if (tab === "templates") setTemplateError(null);
    setLeftTab(tab);
  };

  // Block operations.
  const addBlock = (type: string, index?: number | null) => {
    const definition = findBlockDefinition(type, activeIds);
    if (!definition) return;
    const block: PageBlock = { id: newBlockId(), blockType: definition.id, props: copyDefaultProps(definition) };
    changeBlocks(insertBlock(blocksRef.current, block, index));
    setSelected({ ...block, props: { ...block.props } });
  };

  const deleteBlock = (id: string) => {
    changeBlocks(removeBlock(blocksRef.current, id));
    setSelected((current) => (current?.id === id ? null : current));
  };

  const shiftBlock = (id: string, direction: "up" | "down") => {
    const next = moveBlock(blocksRef.current, id, direction);
    if (next !== blocksRef.current) changeBlocks([...next]);
  };

  const selectBlock = (block: PageBlock | null) => setSelected(block ? { ...block, props: { ...block.props } } : null);

  const editProp = (name: string, value: PropValue) => {
    if (!selected) return;
    const updated = withProp(selected, name, value);
    setSelected(updated);
    changeBlocks(replaceBlock(blocksRef.current, updated));
  };

  // Drag and drop from the library.
  const startLibraryDrag = (type: string) => {
    draggingType.current = type;
  };
  const endLibraryDrag = () => {
    draggingType.current = null;
    setDropIndex(null);
  };
  const isLibraryDrag = () => draggingType.current !== null;
  const dropAt = (index: number) => {
    setDropIndex(null);
    const type = draggingType.current;
    draggingType.current = null;
    if (type) addBlock(type, index);
  };

  // Saving.
  const selectedPage = pages.find((page) => page.id === selectedPageId) ?? null;
  /** Saves and publishes only a page whose blocks were loaded: an empty canvas must never overwrite it. */
  const canSave = selectedPageId !== null && pageLoaded;

  const saveDraft = async () => {
    if (!selectedPageId || !loadedRef.current) return;
    setSaving(true);
    setError(null);
    setSaved(false);
    try {
      await siteApi.pages.update(selectedPageId, { blocks: toStoredBlocks(blocksRef.current) });
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "保存失败"));
    } finally {
      setSaving(false);
    }
  };

  const publish = async () => {
    if (!selectedPageId || !loadedRef.current) return;
    setSaving(true);
    setError(null);
    try {
      await siteApi.pages.update(selectedPageId, { blocks: toStoredBlocks(blocksRef.current) });
      await siteApi.pages.publish(selectedPageId);
      setStatus("published");
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "发布失败"));
    } finally {
      setSaving(false);
    }
  };

  const saveAsTemplate = async () => {
    if (blocksRef.current.length === 0) return;
    const answer = window.prompt(TEMPLATE_NAME_PROMPT);
    const name = answer?.trim() ?? "";
    if (name === "") return;
    const body: Record<string, unknown> = {
      name,
      category: templateCategory(pageKind),
      blocks: toStoredBlocks(blocksRef.current),
    };
    if (selectedPageId) body.forked_from = selectedPageId;
    try {
      await siteApi.templates.create(body);
      setTemplates(null);
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "存为模板失败"));
    }
  };

  const applyTemplate = (template: EditorTemplate) => {
    if (blocksRef.current.length > 0 && awaitingTemplate !== template.id) {
      setAwaitingTemplate(template.id);
      return;
    }
    changeBlocks(normalizeStoredBlocks(withoutIds(template.blocks), activeIds));
    setSelected(null);
    setAwaitingTemplate(null);
    setLeftTab("blocks");
  };

  const base = siteWebUrl();
  const livePreviewUrl = selectedPage ? previewUrl(base, selectedPage.slug, { version: previewVersion, siteSlug }) : null;

  const openPreview = async () => {
    if (!selectedPage) return;
    await saveDraft();
    await openExternal(previewUrl(base, selectedPage.slug, { siteSlug }));
  };

  return {
    pages,
    selectedPage,
    pageKind,
    setPageKind,
    status,
    blocks,
    selected,
    pagesLoading,
    saving,
    error,
    clearError: () => setError(null),
    saved,
    device,
    setDevice,
    leftTab,
    showTab,
    dropIndex,
    setDropIndex,
    templates,
    templateError,
    awaitingTemplate,
    activeIds,
    livePreviewUrl,
    canSave,
    addBlock,
    deleteBlock,
    shiftBlock,
    selectBlock,
    editProp,
    startLibraryDrag,
    endLibraryDrag,
    isLibraryDrag,
    dropAt,
    saveDraft,
    publish,
    saveAsTemplate,
    applyTemplate,
    openPreview,
  };
}

export type PageEditorModel = ReturnType<typeof usePageEditor>;
