// Rating a reply down: categories to choose (several at once) and an optional comment.

import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader, Textarea } from "@heroui/react";
import { useEffect, useState } from "react";
import { FEEDBACK_CATEGORIES, type FeedbackCategory } from "../../actions/message-actions";
import { useChatDialogs, useMessageActions } from "../../state/chat-ops";

export function FeedbackDialog() {
  const actions = useMessageActions();
  const runId = useChatDialogs((s) => s.feedbackFor);
  const [chosen, setChosen] = useState<FeedbackCategory[]>([]);
  const [comment, setComment] = useState("");
  useEffect(() => {
    setChosen([]);
    setComment("");
  }, [runId]);
  const toggle = (key: FeedbackCategory) => setChosen((current) => (current.includes(key) ? current.filter((k) => k !== key) : [...current, key]));
  return (
    <Modal isOpen={runId !== null} onOpenChange={(open) => !open && actions.closeDialogs()} size="md">
      <ModalContent data-testid="feedback-dialog">
        {(close) => (
          <>
            <ModalHeader className="text-base">反馈这条回复哪里不好?</ModalHeader>
            <ModalBody>
              <div className="flex flex-wrap gap-2" role="group" aria-label="反馈类别">
                {FEEDBACK_CATEGORIES.map(([key, label]) => {
                  const on = chosen.includes(key);
                  return (
                    <button
                      key={key}
                      type="button"
                      aria-pressed={on}
                      className={`rounded-full border px-3 py-1 text-xs ${on ? "border-primary bg-primary-50 text-primary" : "border-divider hover:bg-default-100"}`}
                      onClick={() => toggle(key)}
                    >
                      {label}
                    </button>
                  );
                })}
              </div>
              <Textarea aria-label="补充说明(可选)" placeholder="补充说明(可选)" minRows={3} maxRows={3} value={comment} onValueChange={setComment} />
            </ModalBody>
            <ModalFooter>
              <Button variant="light" onPress={close}>
                取消
              </Button>
              <Button color="primary" onPress={() => runId && void actions.rateDown(runId, chosen, comment)}>
                提交反馈
              </Button>
            </ModalFooter>
          </>
        )}
      </ModalContent>
    </Modal>
  );
}
