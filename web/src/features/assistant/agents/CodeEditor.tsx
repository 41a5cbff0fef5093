// The agent-file editor: the bundled Monaco editor, loaded on first use.

import { Spinner } from "@heroui/react";
import { lazy, Suspense } from "react";
import { useOpenclawTexts } from "../i18n";
import { EDITOR_OPTIONS } from "./editor-language";

const MonacoEditor = lazy(() => import("./monaco-setup").then((m) => ({ default: m.MonacoEditor })));

interface CodeEditorProps {
  path: string;
  language: string;
  value: string;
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

export function CodeEditor({ path, language, value, onChange }: CodeEditorProps) {
  return (
    <Suspense fallback={<EditorLoading />}>
      <MonacoEditor
        height="100%"
        theme="vs-dark"
        path={path}
        language={language}
        value={value}
        onChange={(text) => onChange(text ?? "")}
        options={EDITOR_OPTIONS}
        loading={<EditorLoading />}
      />
    </Suspense>
  );
}
