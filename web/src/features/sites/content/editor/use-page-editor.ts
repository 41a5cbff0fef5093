// State and actions of the page editor: loading the site's first page, block
// edits with a debounced autosave, saving, publishing and templates.
//
// The page list, the site's extension ids, the page and the templates load through the
// request cache. The page is asked for only once the extension ids are known (its
// blocks are read against them), and its blocks are taken from the first answer for
// it: a later answer (a new token) never replaces what the user is editing.
//
// The selected page stays selected while the page list holds it, whatever its place in
// a later answer. The canvas's blocks belong to one page (the held page): every save
// (the armed autosave, 保存草稿, 发布) goes to the page whose blocks it sends, so blocks
// of one page are never written onto another when the selection moves.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../../api/site-api";
import { isObject, listOf } from "../../api/site-records";
import { errorText } from "../../../../lib/errors/error-text";
import { awaitingFirstAnswer, useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { siteWebUrl } from "../../../../config/build-settings";
import { openExternal } from "../../utils/open-external";
import { findBlockDefinition, copyDefaultProps, newBlockId } from "../blocks/block-library";
import type { PageBlock, PropValue } from "../blocks/block-types";
import { normalizeStoredBlocks, toStoredBlocks } from "../blocks/stored-blocks";
import { keepUnsavedBlocks, settleUnsavedBlocks, unsavedBlocks, unsavedBlocksOwner } from "./unsaved-blocks";
import {
  BLOCK_NUMBER_REFUSED,
  blocksHoldTextForNumber,
  extensionsFailureText,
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

const PAGE_LOAD_FAILED = "加载页面失败";
const NO_EXTENSIONS: readonly string[] = Object.freeze([]);
const TEMPLATES = ["content", "editor", "templates"];

export function usePageEditor(siteId: string | null, siteSlug: string | null, token: string | null) {
  const cache = useSiteCache();
  const forSite = siteId !== null && token !== null;
  const pagesLoad = useSiteQuery({ key: ["content", "editor", siteId, "pages"], enabled: forSite, load: async () => pagesOf(await siteApi.pages.list(siteId ?? "")) });
  const extensionIdsLoad = useSiteQuery({
    key: ["content", "editor", siteId, "extension-ids"],
    enabled: forSite,
    load: async () => extensionIdsOf(await siteApi.extensionSettings.list(siteId ?? "")),
  });
  const listedPages = pagesLoad.data;
  const pages = listedPages ?? [];
  // The page chosen once stays while the list holds it; else the list's first. Without an
  // answer (loading, or a failed load) the choice stands.
  const [chosenPageId, setChosenPageId] = useState<string | null>(null);
  const selectedPageId =
    listedPages === undefined || listedPages.some((page) => page.id === chosenPageId) ? chosenPageId : (listedPages[0]?.id ?? null);
  if (selectedPageId !== chosenPageId) setChosenPageId(selectedPageId);
  // A list that failed to load again keeps the ids it had. One that never loaded counts as no
  // extension: the editor offers the built-in blocks only, and the canvas keeps the others,
  // marked as not loadable with the list's failure, and saves them as stored.
  const extensionsFailed = extensionIdsLoad.isError && extensionIdsLoad.data === undefined;
  const activeIds = extensionIdsLoad.data ?? (extensionsFailed ? NO_EXTENSIONS : null);
  const pageLoad = useSiteQuery({
    key: ["content", "editor", "page", selectedPageId],
    enabled: selectedPageId !== null && activeIds !== null,
    load: async () => {
      const reply = await siteApi.pages.get(selectedPageId ?? "");
      const page = isObject(reply) ? reply.page : undefined;
      if (!isObject(page)) throw new Error(PAGE_LOAD_FAILED);
      return page;
    },
  });
  const [pageKind, setPageKind] = useState<PageKind>("home");
  const [status, setStatus] = useState("draft");
  /** The page whose blocks the canvas holds (none until its load is in). */
  const [heldPageId, setHeldPageId] = useState<string | null>(null);
  const [blocks, setBlocksState] = useState<PageBlock[]>([]);
  const [selected, setSelected] = useState<PageBlock | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [device, setDevice] = useState<Device>("mobile");
  const [leftTab, setLeftTab] = useState<LeftTab>("blocks");
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const templatesLoad = useSiteQuery({ key: TEMPLATES, enabled: leftTab === "templates", keepUntilInvalidated: true, load: async () => templatesOf(await siteApi.templates.list()) });
  const [awaitingTemplate, setAwaitingTemplate] = useState<string | null>(null);
  const [previewVersion, setPreviewVersion] = useState(0);

  // Values that timers and the unmount flush read after the render that set them.
  // blocksRef and heldRef change together: the blocks and the page they belong to.
  const blocksRef = useRef<PageBlock[]>([]);
  const activeIdsRef = useRef(activeIds);
  activeIdsRef.current = activeIds;
  const heldRef = useRef<string | null>(null);
  // The site edited, for the owner of the blocks kept unsaved (the signed-in user, read when kept).
  const siteIdRef = useRef(siteId);
  siteIdRef.current = siteId;
  const draggingType = useRef<string | null>(null);
  const autosaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  const sendAutosave = useCallback(() => {
    autosaveTimer.current = null;
    const pageId = heldRef.current;
    if (pageId === null) return;
    // A number field holding no number waits for its text to be one (the next change arms a new autosave).
    if (blocksHoldTextForNumber(blocksRef.current, activeIdsRef.current)) return;
    const stored = toStoredBlocks(blocksRef.current);
    const owner = unsavedBlocksOwner(siteIdRef.current);
    siteApi.pages.update(pageId, { blocks: stored }).then(
      () => {
        settleUnsavedBlocks(owner, pageId, stored);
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
      if (heldRef.current === null) return;
      keepUnsavedBlocks(unsavedBlocksOwner(siteIdRef.current), heldRef.current, toStoredBlocks(next));
      cancelAutosave();
      autosaveTimer.current = setTimeout(sendAutosave, AUTOSAVE_DELAY_MS);
    },
    [sendAutosave],
  );

  /** Sends a change still waiting for its autosave now, to the page it was made on. */
  const flushAutosave = useCallback(() => {
    if (autosaveTimer.current === null) return;
    clearTimeout(autosaveTimer.current);
    sendAutosave();
  }, [sendAutosave]);

  /** Makes `next`, loaded from the service, the blocks of `pageId`: arms nothing. */
  const holdPage = (pageId: string | null, next: PageBlock[]) => {
    cancelAutosave();
    heldRef.current = pageId;
    blocksRef.current = next;
    setHeldPageId(pageId);
    setBlocksState(next);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
      // A change still waiting for its autosave is sent now rather than lost.
      flushAutosave();
    };
  }, [flushAutosave]);

  const showSaved = () => {
    if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    setSaved(true);
    savedTimer.current = setTimeout(() => {
      savedTimer.current = null;
      setSaved(false);
    }, SAVED_FLAG_MS);
  };

  // The canvas takes the page's blocks from the first answer for it. When another page is
  // selected, the held page's waiting change goes to it and the canvas waits for the new page.
  const page = pageLoad.data;
  useEffect(() => {
    if (heldRef.current !== null && heldRef.current !== selectedPageId) {
      flushAutosave();
      holdPage(null, []);
      setStatus("draft");
      setSelected(null);
      setAwaitingTemplate(null);
    }
    if (!page || activeIds === null || selectedPageId === null || heldRef.current === selectedPageId) return;
    setStatus(typeof page.status === "string" && page.status !== "" ? page.status : "draft");
    holdPage(selectedPageId, normalizeStoredBlocks(page.blocks ?? [], activeIds));
    // Blocks not saved when the page's process ended come back, and are saved.
    const kept = unsavedBlocks(unsavedBlocksOwner(siteIdRef.current), selectedPageId);
    if (kept !== null) changeBlocks(normalizeStoredBlocks(kept, activeIds));
    setSelected(null);
    // holdPage only writes refs and state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page, activeIds, selectedPageId, flushAutosave, changeBlocks]);

  /** Whether the canvas holds the selected page's blocks. */
  const pageLoaded = selectedPageId !== null && heldPageId === selectedPageId;

  /** The page list's or the page's failed load, shown with a way to load again. */
  const failedLoad = [pagesLoad, pageLoad].find((load) => load.isError) ?? null;
  /**
   * Whether the canvas takes blocks: once the page list has answered and the selected
   * page's blocks are in (a site without pages has none to wait for). Until then a block
   * added would build a page that could never be saved, and an empty canvas would read
   * as an empty page.
   */
  const acceptsBlocks = pagesLoad.data !== undefined && (selectedPageId === null || pageLoaded);
  // Read when a block arrives: the library's entries keep the handlers of the render that built them.
  const acceptsBlocksRef = useRef(false);
  acceptsBlocksRef.current = acceptsBlocks;

  const showTab = (tab: LeftTab) => {
    // A failed template list is asked for again each time its tab is shown.
    if (tab === "templates" && templatesLoad.isError) void templatesLoad.refetch();
    setLeftTab(tab);
  };

  // Block operations.
  const addBlock = (type: string, index?: number | null) => {
    if (!acceptsBlocksRef.current) return;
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
  /** Starts a library drag; false, and nothing started, while the canvas takes no blocks. */
  const startLibraryDrag = (type: string): boolean => {
    if (!acceptsBlocksRef.current) return false;
    draggingType.current = type;
    return true;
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
  /**
   * Saves and publishes only a page whose blocks are loaded and shown on the canvas: an
   * empty canvas, or blocks the canvas does not show (its load failed), must never overwrite it.
   */
  const canSave = pageLoaded && acceptsBlocks;

  /**
   * The held page and its blocks as stored, taken together when a save starts: none while no
   * page is held or the canvas does not show its blocks.
   */
  const heldBlocks = () =>
    heldRef.current === null || !acceptsBlocksRef.current ? null : { pageId: heldRef.current, blocks: toStoredBlocks(blocksRef.current) };

  /** Refuses a save while a number field holds no number: the field and the error line say why. */
  const refusedForNumbers = (): boolean => {
    if (!blocksHoldTextForNumber(blocksRef.current, activeIds)) return false;
    setError(BLOCK_NUMBER_REFUSED);
    return true;
  };

  const saveDraft = async () => {
    const held = heldBlocks();
    if (held === null || refusedForNumbers()) return;
    setSaving(true);
    setError(null);
    setSaved(false);
    const owner = unsavedBlocksOwner(siteIdRef.current);
    try {
      await siteApi.pages.update(held.pageId, { blocks: held.blocks });
      settleUnsavedBlocks(owner, held.pageId, held.blocks);
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "保存失败"));
    } finally {
      setSaving(false);
    }
  };

  const publish = async () => {
    const held = heldBlocks();
    if (held === null || refusedForNumbers()) return;
    setSaving(true);
    setError(null);
    const owner = unsavedBlocksOwner(siteIdRef.current);
    try {
      await siteApi.pages.update(held.pageId, { blocks: held.blocks });
      settleUnsavedBlocks(owner, held.pageId, held.blocks);
      await siteApi.pages.publish(held.pageId);
      if (heldRef.current === held.pageId) setStatus("published");
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "发布失败"));
    } finally {
      setSaving(false);
    }
  };

  const saveAsTemplate = async () => {
    if (blocksRef.current.length === 0 || !acceptsBlocksRef.current || refusedForNumbers()) return;
    const answer = window.prompt(TEMPLATE_NAME_PROMPT);
    const name = answer?.trim() ?? "";
    if (name === "") return;
    const body: Record<string, unknown> = {
      name,
      category: templateCategory(pageKind),
      blocks: toStoredBlocks(blocksRef.current),
    };
    if (heldRef.current !== null) body.forked_from = heldRef.current;
    try {
      await siteApi.templates.create(body);
      void cache.invalidate(TEMPLATES);
      showSaved();
    } catch (failure) {
      setError(errorText(failure, "存为模板失败"));
    }
  };

  const applyTemplate = (template: EditorTemplate) => {
    if (!acceptsBlocksRef.current) return;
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
    /** The page's status, none until the page is in (a site without pages has the default). */
    status: acceptsBlocks ? status : null,
    blocks,
    selected,
    pagesLoading: awaitingFirstAnswer(pagesLoad),
    /** The selected page's blocks are still on their way (the page list has answered). */
    pageLoading: selectedPageId !== null && !pageLoaded && !pageLoad.isError,
    acceptsBlocks,
    loadFailure: failedLoad && {
      error: failedLoad.error,
      fallback: PAGE_LOAD_FAILED,
      retry: () => void failedLoad.refetch(),
      retrying: failedLoad.isFetching,
    },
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
    /**
     * The extension list's failed load: its words, whether the canvas reads its blocks without a
     * list (`noList`; else with the ids the list had before), and a way to load it again.
     */
    extensionsFailure: extensionIdsLoad.isError
      ? {
          text: extensionsFailureText(errorText(extensionIdsLoad.error)),
          noList: extensionsFailed,
          retry: () => void extensionIdsLoad.refetch(),
          retrying: extensionIdsLoad.isFetching,
        }
      : null,
    templates: templatesLoad.data ?? null,
    templateError: templatesLoad.isError && !templatesLoad.isFetching ? errorText(templatesLoad.error, "加载模板失败") : null,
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
