// The agent-file editor: the bundled Monaco editor, loaded on first use.
//
// The editor owns the text while the user types: what it reports goes up through
// `onChange` and is never written back into it. Only a load (a new `revision`) puts
// `content` into the editor, so a render that trails the keyboard on a busy page
// cannot replace newer typing with an older text.

import { Spinner } from "@heroui/react";
import type { editor } from "monaco-editor";
import { lazy, Suspense, useCallback, useEffect, useRef } from "react";
import { useOpenclawTexts } from "../i18n";
import { EDITOR_OPTIONS } from "./editor-language";

const MonacoEditor = lazy(() => import("./monaco-setup").then((m) => ({ default: m.MonacoEditor })));

interface CodeEditorProps {
  path: string;
  language: string;
  /** The text of the last load; shown whenever `revision` changes. */
  content: string;
  /** Counts the loads of the file (open, reload). */
  revision: number;
  onChange: (text: string) => void;
}

function EditorLoading() {
  const t = useOpenclawTexts();
  return (
    <div className="flex h-full items-center justify-center gap-2 text-sm text-default-500" data-testid="editor-loading">
      <Spinner size="sm" />
      {t("agents.loading_editor", "加载编辑器…")}
    </div>
  );
}

export function CodeEditor({ path, language, content, revision, onChange }: CodeEditorProps) {
  const editorRef = useRef<editor.IStandaloneCodeEditor | null>(null);
  const load = useRef({ content, revision });
  load.current = { content, revision };
  const shownRevision = useRef<number | null>(null);

  // Puts the last load into the editor once per revision. Models are kept per path, so a
  // path opened before may still hold an older text: it is replaced too.
  const showLoad = useCallback(() => {
    const model = editorRef.current?.getModel();
    const { content: text, revision: wanted } = load.current;
    if (!model || shownRevision.current === wanted) return;
    shownRevision.current = wanted;
    if (model.getValue() !== text) model.setValue(text);
  }, []);

  useEffect(showLoad, [showLoad, revision, path]);

  const onMount = useCallback(
    (instance: editor.IStandaloneCodeEditor) => {
      editorRef.current = instance;
      showLoad();
    },
    [showLoad],
  );

  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const reportChange = useCallback((text: string | undefined) => onChangeRef.current(text ?? ""), []);

  return (
    <Suspense fallback={<EditorLoading />}>
      <MonacoEditor
        height="100%"
        theme="vs-dark"
        path={path}
        language={language}
        defaultValue={content}
        onMount={onMount}
        onChange={reportChange}
        options={EDITOR_OPTIONS}
        loading={<EditorLoading />}
      />
    </Suspense>
  );
}
