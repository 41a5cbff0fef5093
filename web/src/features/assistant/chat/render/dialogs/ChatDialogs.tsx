// The chat's dialogs above everything: side result, edit history, feedback.

import { EditHistoryDialog } from "./EditHistoryDialog";
import { FeedbackDialog } from "./FeedbackDialog";
import { SideResultDialog } from "./SideResultDialog";

export function ChatDialogs() {
  return (
    <>
      <SideResultDialog />
      <EditHistoryDialog />
      <FeedbackDialog />
    </>
  );
}
