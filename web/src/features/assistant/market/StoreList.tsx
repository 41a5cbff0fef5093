// What the three stores have in common: the state each keeps (search, category,
// the open detail, a notice), and the view of the list (spinner, empty line, card
// grid) with the detail dialog. Each store passes in its own cards and dialog parts.

import { useCallback, useState, type ReactNode } from "react";
import { useOpenclawHostBridge } from "../host/host-bridge";
import { useOpenclawTexts } from "../i18n";
import { imageUrlOf } from "./market-client";
import { ALL_CATEGORIES } from "./market-paths";
import { useSendToChat } from "./send-to-chat";
import { CardGrid, CenteredSpinner, EmptyLine, ItemImage, PromptButtons, StoreCard, StoreDialog, StoreFrame, useNotice, type Segment } from "./StoreFrame";
import { useMarketClient } from "./use-market-client";

/** A value per catalogue item (busy, added, …), keyed by the item's id. */
export function useKeyedState<V>() {
  const [values, setValues] = useState<Record<string, V>>({});
  const set = useCallback((key: string, value: V) => setValues((all) => ({ ...all, [key]: value })), []);
  return { values, set, replace: setValues };
}

/** The state every store keeps, and the hooks it reads; `D` is the record its detail dialog shows. */
export function useStoreState<D>() {
  const t = useOpenclawTexts();
  const client = useMarketClient();
  const bridge = useOpenclawHostBridge();
  const sendToChat = useSendToChat();
  const { notice, show } = useNotice();
  const [query, setQuery] = useState("");
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const [detail, setDetail] = useState<D | null>(null);

  /** Fetches a detail and opens it; `complete` fills in what the reply left out. A failed fetch opens nothing. */
  const openDetail = (path: string, complete: (reply: D) => D) => {
    client.get<D>(path).then(
      (reply) => reply && typeof reply === "object" && setDetail(complete(reply)),
      () => undefined,
    );
  };

  /** An example prompt of the dialog: close it and hand the text to the chat. */
  const askInChat = (text: string) => {
    setDetail(null);
    sendToChat(text);
  };

  return { t, client, bridge, show, notice, query, setQuery, category, setCategory, detail, setDetail, openDetail, askInChat };
}

export type StoreState<D> = ReturnType<typeof useStoreState<D>>;

/** A card as a store describes it; pictures are given as the catalogue's addresses. */
export interface CardParts {
  imageUrl?: string;
  title: string;
  body?: string;
  footer?: ReactNode;
  action: ReactNode;
  onOpen: () => void;
}

/** A detail dialog as a store describes it: an intro above the example prompts, an outro below them. */
export interface DialogParts {
  imageUrl?: string;
  title: string;
  subtitle?: string;
  footer: ReactNode;
  intro?: ReactNode;
  prompts: { title: string; items: Array<{ text: string; label?: ReactNode }> };
  outro?: ReactNode;
}

interface StoreListProps<T, D> {
  store: StoreState<D>;
  testId: string;
  segments: Segment[];
  segment: string;
  onSegment?: (key: string) => void;
  searchPlaceholder: string;
  hint?: string;
  categories?: string[];
  /** The mark shown where an item has no picture. */
  mark: string;
  cardTestId: string;
  items: T[];
  loading: boolean;
  /** The line shown for an empty list; without it an empty list shows an empty grid. */
  empty?: string;
  keyOf: (item: T) => string;
  card: (item: T) => CardParts;
  dialog: (detail: D) => DialogParts;
}

export function StoreList<T, D>({
  store,
  testId,
  segments,
  segment,
  onSegment,
  searchPlaceholder,
  hint,
  categories,
  mark,
  cardTestId,
  items,
  loading,
  empty,
  keyOf,
  card,
  dialog,
}: StoreListProps<T, D>) {
  const imageOf = (url: string | undefined, size?: "lg") => <ItemImage src={imageUrlOf(store.client.imageBase, url)} mark={mark} size={size} />;
  const parts = store.detail ? dialog(store.detail) : null;
  return (
    <StoreFrame
      testId={testId}
      segments={segments}
      segment={segment}
      onSegment={onSegment}
      search={{ value: store.query, placeholder: searchPlaceholder, onChange: store.setQuery }}
      hint={hint}
      categories={categories}
      category={store.category}
      onCategory={store.setCategory}
      notice={store.notice}
    >
      {loading && items.length === 0 ? (
        <CenteredSpinner />
      ) : items.length === 0 && empty !== undefined ? (
        <EmptyLine text={empty} />
      ) : (
        <CardGrid>
          {items.map((item) => {
            const { imageUrl, ...rest } = card(item);
            return <StoreCard key={keyOf(item)} testId={cardTestId} image={imageOf(imageUrl)} {...rest} />;
          })}
        </CardGrid>
      )}
      {parts && (
        <StoreDialog
          open
          onClose={() => store.setDetail(null)}
          image={imageOf(parts.imageUrl, "lg")}
          title={parts.title}
          subtitle={parts.subtitle}
          footer={parts.footer}
        >
          {parts.intro}
          <PromptButtons title={parts.prompts.title} prompts={parts.prompts.items} onPick={store.askInChat} />
          {parts.outro}
        </StoreDialog>
      )}
    </StoreFrame>
  );
}
