import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from "@heroui/react";
import type { ReactNode } from "react";

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  children: ReactNode;
  confirmLabel: string;
  busy: boolean;
  /** A failure shown inside the dialog. */
  error?: string;
  onConfirm: () => void;
  onClose: () => void;
}

/** A dialog that asks before a destructive action and shows its failure inside. */
export function ConfirmDialog({ isOpen, title, children, confirmLabel, busy, error, onConfirm, onClose }: ConfirmDialogProps) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} isDismissable={!busy} data-testid="confirm-dialog">
      <ModalContent>
        <ModalHeader>{title}</ModalHeader>
        <ModalBody>
          <div className="text-sm">{children}</div>
          {error ? (
            <p className="text-sm text-danger" role="alert">
              {error}
            </p>
          ) : null}
        </ModalBody>
        <ModalFooter>
          <Button variant="flat" onPress={onClose} isDisabled={busy}>
            取消
          </Button>
          <Button color="danger" onPress={onConfirm} isLoading={busy} data-testid="confirm-dialog-confirm">
            {confirmLabel}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
