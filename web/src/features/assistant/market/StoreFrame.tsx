// The frame the three stores share: segments, search, hint, category chips, a
// notice line and the card grid; plus the cards' and dialogs' small parts.

import { Button, Input, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader, Spinner, Tab, Tabs, Tooltip } from "@heroui/react";
import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

export interface Segment {
  key: string;
  label: string;
}

interface StoreFrameProps {
  testId: string;
  segments: Segment[];
  segment: string;
  onSegment?: (key: string) => void;
  search?: { value: string; placeholder: string; onChange: (value: string) => void };
  hint?: string;
  categories?: string[];
  category?: string;
  onCategory?: (category: string) => void;
  notice: Notice | null;
  children?: ReactNode;
}

export function StoreFrame({ testId, segments, segment, onSegment, search, hint, categories, category, onCategory, notice, children }: StoreFrameProps) {
  return (
    <div className="flex flex-col gap-3 p-4" data-testid={testId}>
      <div className="flex flex-wrap items-center gap-3">
        <Tabs
          aria-label={segments.map((s) => s.label).join(" / ")}
          size="sm"
          radius="full"
          selectedKey={segment}
          onSelectionChange={(key) => onSegment?.(String(key))}
        >
          {segments.map((s) => (
            <Tab key={s.key} title={s.label} />
          ))}
        </Tabs>
        {search && (
          <Input
            size="sm"
            className="min-w-48 flex-1"
            aria-label={search.placeholder}
            placeholder={search.placeholder}
            value={search.value}
            onValueChange={search.onChange}
            startContent={<Search size={14} className="text-default-400" />}
          />
        )}
      </div>
      {hint && <p className="text-xs text-default-500">{hint}</p>}
      {categories && categories.length > 0 && (
        <div className="flex flex-wrap gap-2" role="group" data-testid="category-chips">
          {categories.map((c) => (
            <Button
              key={c}
              size="sm"
              radius="full"
              variant={c === category ? "solid" : "bordered"}
              color={c === category ? "primary" : "default"}
              aria-pressed={c === category}
              onPress={() => onCategory?.(c)}
            >
              {c}
            </Button>
          ))}
        </div>
      )}
      {notice && <NoticeLine notice={notice} />}
      {children}
    </div>
  );
}

export function CardGrid({ children }: { children?: ReactNode }) {
  return (
    <div className="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-3" data-testid="store-grid">
      {children}
    </div>
  );
}

export function CenteredSpinner() {
  return (
    <div className="flex justify-center py-10">
      <Spinner size="sm" />
    </div>
  );
}

export function EmptyLine({ text }: { text: string }) {
  return <div className="py-10 text-center text-sm text-default-500">{text}</div>;
}

/** A picture of a catalogue item, or its mark when there is none (or it does not load). */
export function ItemImage({ src, mark, size = "md" }: { src: string | null; mark: string; size?: "md" | "lg" }) {
  const [broken, setBroken] = useState(false);
  const box = size === "lg" ? "h-14 w-14 text-3xl" : "h-10 w-10 text-2xl";
  useEffect(() => setBroken(false), [src]);
  if (!src || broken) {
    return (
      <span className={`flex shrink-0 items-center justify-center rounded-xl bg-default-100 ${box}`} aria-hidden>
        {mark}
      </span>
    );
  }
  return <img src={src} alt="" className={`shrink-0 rounded-xl object-cover ${box}`} onError={() => setBroken(true)} />;
}

interface StoreCardProps {
  testId: string;
  image: ReactNode;
  title: string;
  body?: string;
  footer?: ReactNode;
  action: ReactNode;
  onOpen: () => void;
}

/** A catalogue card: the main area opens the details, the action acts without opening them. */
export function StoreCard({ testId, image, title, body, footer, action, onOpen }: StoreCardProps) {
  return (
    <div className="flex items-start gap-2 rounded-xl border border-divider bg-content1 p-3" data-testid={testId}>
      <button type="button" className="flex min-w-0 flex-1 items-start gap-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-primary" onClick={onOpen}>
        {image}
        <span className="flex min-w-0 flex-1 flex-col gap-1">
          <span className="truncate text-sm font-semibold text-foreground">{title}</span>
          {body && <span className="line-clamp-2 text-xs text-default-500">{body}</span>}
          {footer}
        </span>
      </button>
      {action}
    </div>
  );
}

/** The round action icon of a card. */
export function CardAction({ label, onPress, isDisabled, children }: { label: string; onPress?: () => void; isDisabled?: boolean; children: ReactNode }) {
  return (
    <Tooltip content={label}>
      <Button isIconOnly size="sm" radius="full" variant="flat" aria-label={label} isDisabled={isDisabled} onPress={onPress}>
        {children}
      </Button>
    </Tooltip>
  );
}

/** Example prompts of a dialog as buttons. */
export function PromptButtons({ title, prompts, onPick }: { title: string; prompts: Array<{ text: string; label?: ReactNode }>; onPick: (text: string) => void }) {
  if (prompts.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <div className="text-xs font-semibold text-default-600">{title}</div>
      <div className="flex flex-wrap gap-2">
        {prompts.map((p, i) => (
          <Button key={i} size="sm" variant="flat" radius="full" className="h-auto min-h-8 whitespace-normal py-1 text-left" onPress={() => onPick(p.text)}>
            {p.label ?? p.text}
          </Button>
        ))}
      </div>
    </div>
  );
}

// ---- Notices ---------------------------------------------------------------

export interface Notice {
  text: string;
  kind: "success" | "error" | "info";
  id: number;
}

export const NOTICE_SHOWN_MS = 4_000;

/** One notice at a time; it goes away by itself. */
export function useNotice() {
  const [notice, setNotice] = useState<Notice | null>(null);
  const counter = useRef(0);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  const show = useCallback((text: string, kind: Notice["kind"] = "success") => setNotice({ text, kind, id: ++counter.current }), []);
  return { notice, show };
}

function NoticeLine({ notice }: { notice: Notice }) {
  const tone =
    notice.kind === "error"
      ? "border-danger-200 bg-danger-50 text-danger-700"
      : notice.kind === "info"
        ? "border-primary-200 bg-primary-50 text-primary-700"
        : "border-success-200 bg-success-50 text-success-700";
  return (
    <div role={notice.kind === "error" ? "alert" : "status"} data-testid="store-notice" className={`rounded-lg border px-3 py-2 text-sm ${tone}`}>
      {notice.text}
    </div>
  );
}

// ---- Detail dialog ---------------------------------------------------------

interface StoreDialogProps {
  open: boolean;
  onClose: () => void;
  image: ReactNode;
  title: string;
  subtitle?: string;
  footer: ReactNode;
  children?: ReactNode;
}

/** A catalogue item's details; a click outside or Escape closes it. */
export function StoreDialog({ open, onClose, image, title, subtitle, footer, children }: StoreDialogProps) {
  return (
    <Modal isOpen={open} onOpenChange={(isOpen) => !isOpen && onClose()} scrollBehavior="inside" size="lg">
      <ModalContent>
        <ModalHeader className="flex items-center gap-3">
          {image}
          <div className="flex min-w-0 flex-col">
            <span className="truncate">{title}</span>
            {subtitle && <span className="text-xs font-normal text-default-500">{subtitle}</span>}
          </div>
        </ModalHeader>
        <ModalBody className="gap-4">{children}</ModalBody>
        <ModalFooter>{footer}</ModalFooter>
      </ModalContent>
    </Modal>
  );
}

/** Small cards of a dialog: a text, or a title with a description. */
export function FeatureCards({ items }: { items: Array<string | { title?: string; desc?: string } | null | undefined> }) {
  if (items.length === 0) return null;
  return (
    <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
      {items.map((item, i) =>
        typeof item === "string" ? (
          <div key={i} className="rounded-lg bg-default-100 px-3 py-2 text-xs text-default-700">
            {item}
          </div>
        ) : (
          <div key={i} className="rounded-lg bg-default-100 px-3 py-2 text-xs">
            <div className="font-semibold text-foreground">{item?.title}</div>
            {item?.desc && <div className="text-default-500">{item.desc}</div>}
          </div>
        ),
      )}
    </div>
  );
}
