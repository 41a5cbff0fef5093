// The edit box of a user message: save the text only, or save and send it again. A message
// too long for a text field says so instead.

import { useEffect, useRef, useState } from "react";
import { EDIT_CHARS, tooLongToEditText } from "../../../gateway-text/text-bounds";

export interface EditBoxProps {
  initial: string;
  onCancel(): void;
  onSave(text: string, resend: boolean): void;
}

const buttonClass = "rounded-md px-2.5 py-1 text-xs";

/** A message too long to edit: why, and the way back. */
function TooLongToEdit({ length, onCancel }: { length: number; onCancel(): void }) {
  return (
    <div className="w-full space-y-2 rounded-xl border border-primary-200 bg-content1 p-2 text-sm" data-testid="edit-box" role="status">
      <p className="text-default-600" data-testid="edit-too-long">{`这条消息${tooLongToEditText(length)}。`}</p>
      <div className="flex justify-end">
        <button type="button" autoFocus className={`${buttonClass} text-default-600 hover:bg-default-100`} onClick={onCancel}>
          取消
        </button>
      </div>
    </div>
  );
}

export function EditBox(props: EditBoxProps) {
  if (props.initial.length > EDIT_CHARS) return <TooLongToEdit length={props.initial.length} onCancel={props.onCancel} />;
  return <EditField {...props} />;
}

function EditField({ initial, onCancel, onSave }: EditBoxProps) {
  const [text, setText] = useState(initial);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const rows = Math.min(10, Math.max(2, text.split("\n").length + 1));
  const save = (resend: boolean) => {
    if (text.trim() === "") return;
    onSave(text, resend);
  };
  return (
    <div className="w-full space-y-2 rounded-xl border border-primary-200 bg-content1 p-2" data-testid="edit-box">
      <textarea
        ref={field}
        aria-label="编辑消息"
        className="w-full resize-none rounded-md bg-default-50 p-2 text-sm outline-none focus:ring-2 focus:ring-primary-200"
        rows={rows}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="flex justify-end gap-2">
        <button type="button" className={`${buttonClass} text-default-600 hover:bg-default-100`} onClick={onCancel}>
          取消
        </button>
        <button type="button" className={`${buttonClass} bg-default-100 hover:bg-default-200`} title="只修订消息文本(不触发后续重新生成)" onClick={() => save(false)}>
          仅保存
        </button>
        <button type="button" className={`${buttonClass} bg-primary text-primary-foreground hover:opacity-90`} title="保存并重新发送给助手" onClick={() => save(true)}>
          保存并重发
        </button>
      </div>
    </div>
  );
}
