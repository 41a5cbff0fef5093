// The frame of a record's editor: its head, the message line, a main and a side
// column, the back and save buttons, and the delete dialog with its failure.

import { Button } from "@heroui/react";
import type { UseQueryResult } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { errorText } from "../../../../lib/errors/error-text";
import { RELOAD } from "../../components/LoadFailure";
import { RefreshFailure } from "../../components/Loaded";
import { MediaList, type MediaListProps } from "../media/MediaList";
import { DELETE_FAILED } from "../shared/catalogue-texts";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { MessageLine } from "../shared/MessageLine";
import { EditorCard } from "./EditorCard";
import { EditorHeader } from "./EditorHeader";

/** The grid of the two columns, by the side column's width (whole class names, for the style build). */
const COLUMNS = {
  narrow: "grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,1fr)_280px]",
  wide: "grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,1fr)_300px]",
} as const;

interface DetailEditorProps {
  testId: string;
  /** The record's names in the head. */
  head: ReactNode;
  message: string;
  /** The record's load: a later load of it that failed is shown above the form. */
  recordLoad: UseQueryResult<unknown>;
  side: "narrow" | "wide";
  main: ReactNode;
  aside: ReactNode;
  onBack: () => void;
  back: { label: string; isDisabled?: boolean };
  save: { testId: string; busy: boolean; isDisabled?: boolean; onSave: () => void };
  /** The delete dialog: its title, its question, and the deletion (success goes back). */
  remove: { title: string; question: ReactNode; run: () => Promise<unknown> };
}

export function DetailEditor({ testId, head, message, recordLoad, side, main, aside, onBack, back, save, remove }: DetailEditorProps) {
  const [deleting, setDeleting] = useState<{ busy: boolean; error: string } | null>(null);

  const runDelete = async () => {
    setDeleting({ busy: true, error: "" });
    try {
      await remove.run();
      setDeleting(null);
      onBack();
    } catch (reason) {
      setDeleting({ busy: false, error: errorText(reason, DELETE_FAILED) });
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid={testId}>
      <EditorHeader onBack={onBack} onDelete={() => setDeleting({ busy: false, error: "" })}>
        {head}
      </EditorHeader>
      <RefreshFailure query={recordLoad} />
      <MessageLine text={message} />
      <div className={COLUMNS[side]}>
        <div className="flex min-w-0 flex-col gap-4">{main}</div>
        <div className="flex flex-col gap-4">{aside}</div>
      </div>
      <div className="flex justify-end gap-2 border-t border-default-100 pt-4">
        <Button variant="light" onPress={onBack} isDisabled={back.isDisabled}>
          {back.label}
        </Button>
        <Button color="primary" onPress={save.onSave} isLoading={save.busy} isDisabled={save.isDisabled} data-testid={save.testId}>
          保存
        </Button>
      </div>
      <ConfirmDialog
        isOpen={deleting !== null}
        title={remove.title}
        confirmLabel="确认删除"
        busy={deleting?.busy ?? false}
        error={deleting?.error}
        onConfirm={() => void runDelete()}
        onClose={() => setDeleting(null)}
      >
        {remove.question}
      </ConfirmDialog>
    </div>
  );
}

/** What an editor shows when its record is missing or failed to load; a failed load can be asked again. */
export function DetailMissing({ text, backLabel, onBack, onRetry }: { text: string; backLabel: string; onBack: () => void; onRetry?: () => void }) {
  return (
    <div className="flex flex-col items-center gap-3 py-16">
      <p className="text-danger" role="alert">
        {text}
      </p>
      <div className="flex gap-2">
        {onRetry && (
          <Button variant="flat" color="danger" onPress={onRetry} data-testid="load-retry">
            {RELOAD}
          </Button>
        )}
        <Button onPress={onBack}>{backLabel}</Button>
      </div>
    </div>
  );
}

/** The editor's "媒体" card. */
export function MediaCard(props: Omit<MediaListProps, "uploadLabel">) {
  return (
    <EditorCard title="媒体">
      <MediaList {...props} uploadLabel="上传" />
    </EditorCard>
  );
}

/** A line of a facts card: a grey label before its value. */
export function LabelledLine({ label, children }: { label: string; children: ReactNode }) {
  return (
    <p>
      <span className="text-default-500">{label} </span>
      {children}
    </p>
  );
}
