import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from "@heroui/react";
import type { ReactNode } from "react";

export interface ActionDialogProps {
  title: string;
  isOpen: boolean;
  onClose(): void;
  /** The check's or the action's failure text; empty shows nothing. */
  error: string;
  busy: boolean;
  confirmLabel: string;
  confirmColor?: "primary" | "danger";
  cancelLabel?: string;
  onConfirm(): void;
  children: ReactNode;
  testId: string;
}

/** A dialog of one order action: its fields, its failure line, and cancel / confirm. */
export function ActionDialog(props: ActionDialogProps) {
  const { title, isOpen, onClose, error, busy, confirmLabel, confirmColor = "primary", cancelLabel = "取消", onConfirm, children, testId } = props;
  return (
    <Modal isOpen={isOpen} onOpenChange={(open) => !open && onClose()} size="lg" scrollBehavior="inside" data-testid={testId}>
      <ModalContent>
        <ModalHeader>{title}</ModalHeader>
        <ModalBody>
          {children}
          {error && (
            <p className="text-sm text-danger" role="alert" data-testid="order-dialog-error">
              {error}
            </p>
          )}
        </ModalBody>
        <ModalFooter>
          <Button variant="light" onPress={onClose}>
            {cancelLabel}
          </Button>
          <Button color={confirmColor} isLoading={busy} onPress={onConfirm} data-testid={`${testId}-confirm`}>
            {confirmLabel}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
