// The job form: a dialog to create or edit one scheduled job. A field the gateway filled with
// more than a text field takes is shown instead, and saved as it was.

import { Button, Checkbox, Input, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader, Textarea } from "@heroui/react";
import { Save } from "lucide-react";
import { useState } from "react";
import { TooLongToEdit } from "../gateway-text/GatewayText";
import { EDIT_CHARS } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import { canSave, DEFAULT_SCHEDULE, SCHEDULE_PRESETS, type JobDraft } from "./cron-jobs";

interface JobFormProps {
  initial: JobDraft;
  /** "编辑任务" for a job or a template, "新建任务" for an empty form. */
  editing: boolean;
  onCancel: () => void;
  onSave: (draft: JobDraft) => void;
}

export function JobForm({ initial, editing, onCancel, onSave }: JobFormProps) {
  const t = useOpenclawTexts();
  const [draft, setDraft] = useState<JobDraft>(initial);
  const set = <K extends keyof JobDraft>(key: K, value: JobDraft[K]) => setDraft((d) => ({ ...d, [key]: value }));
  // A field too long to edit stays as it came (a preset still replaces the schedule).
  const tooLong = {
    name: draft.name.length > EDIT_CHARS,
    schedule: draft.schedule.length > EDIT_CHARS,
    prompt: draft.prompt.length > EDIT_CHARS,
    agent: draft.agent.length > EDIT_CHARS,
  };

  return (
    <Modal isOpen onOpenChange={(open) => !open && onCancel()} size="lg" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader>{editing ? t("cron.edit_title", "编辑任务") : t("cron.new_title", "新建任务")}</ModalHeader>
        <ModalBody className="gap-3">
          {tooLong.name ? (
            <TooLongToEdit label={t("cron.name", "名称")} value={draft.name} />
          ) : (
            <Input label={t("cron.name", "名称")} labelPlacement="outside" placeholder=" " value={draft.name} onValueChange={(v) => set("name", v)} />
          )}
          <div className="flex flex-col gap-2">
            {tooLong.schedule ? (
              <TooLongToEdit label={t("cron.expr", "cron 表达式")} value={draft.schedule} />
            ) : (
              <Input
                label={t("cron.expr", "cron 表达式")}
                labelPlacement="outside"
                classNames={{ input: "font-mono" }}
                placeholder={DEFAULT_SCHEDULE}
                value={draft.schedule}
                onValueChange={(v) => set("schedule", v)}
              />
            )}
            <div className="flex flex-wrap gap-1.5" role="group" aria-label={t("cron.presets", "常用周期")}>
              {SCHEDULE_PRESETS.map((preset) => (
                <Button key={preset.expr} size="sm" variant="flat" radius="full" onPress={() => set("schedule", preset.expr)}>
                  {t(`cron.preset.${preset.expr}`, preset.label)}
                </Button>
              ))}
            </div>
          </div>
          {tooLong.prompt ? (
            <TooLongToEdit label="Prompt" value={draft.prompt} />
          ) : (
            <Textarea label="Prompt" labelPlacement="outside" placeholder=" " minRows={4} value={draft.prompt} onValueChange={(v) => set("prompt", v)} />
          )}
          {tooLong.agent ? (
            <TooLongToEdit label="agent" value={draft.agent} />
          ) : (
            <Input aria-label="agent" placeholder={t("cron.agent_placeholder", "agent (可选)")} value={draft.agent} onValueChange={(v) => set("agent", v)} />
          )}
          <Checkbox isSelected={draft.enabled} onValueChange={(v) => set("enabled", v)}>
            {t("cron.enabled", " 启用")}
          </Checkbox>
        </ModalBody>
        <ModalFooter>
          <Button variant="light" onPress={onCancel}>
            {t("cron.cancel", "取消")}
          </Button>
          <Button color="primary" isDisabled={!canSave(draft)} startContent={<Save size={14} />} onPress={() => onSave(draft)}>
            {t("cron.save", " 保存")}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
