import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from "@heroui/react";
import type { ReactNode } from "react";

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  /** The question, or the fields of the action. */
  children: ReactNode;
  confirmLabel: string;
  /** Danger for what cannot be undone (the default), primary otherwise. */
  confirmColor?: "primary" | "danger";
  cancelLabel?: string;
  /** While the action runs: the confirm button spins and the dialog stays open. */
  busy: boolean;
  /** The check's or the action's failure, shown inside; empty shows nothing. */
  error?: string;
  onConfirm: () => void;
  onClose: () => void;
  /** The dialog's test id; its confirm button's is the same followed by "-confirm" unless given. */
  testId?: string;
  confirmTestId?: string;
  /** Dialogs with fields are wider and scroll inside. */
  wide?: boolean;
}

/**
 * The one confirmation dialog of the storefront: a question or the fields of an action,
 * its failure inside, and cancel / confirm. It cannot be dismissed while the action runs.
 */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { isOpen, title, children, confirmLabel, confirmColor = "danger", cancelLabel = "取消", busy, error, onConfirm, onClose, testId = "confirm-dialog", wide = false } = props;
  return (
    <Modal
      isOpen={isOpen}
      onOpenChange={(open) => !open && !busy && onClose()}
      isDismissable={!busy}
      isKeyboardDismissDisabled={busy}
      size={wide ? "lg" : "md"}
      scrollBehavior={wide ? "inside" : "normal"}
      data-testid={testId}
    >
      <ModalContent>
        <ModalHeader>{title}</ModalHeader>
        <ModalBody>
          <div className="flex flex-col gap-3 text-sm">{children}</div>
          {error ? (
            <p className="text-sm text-danger" role="alert" data-testid="dialog-error">
              {error}
            </p>
          ) : null}
        </ModalBody>
        <ModalFooter>
          <Button variant="flat" onPress={onClose} isDisabled={busy}>
            {cancelLabel}
          </Button>
          <Button color={confirmColor} onPress={onConfirm} isLoading={busy} data-testid={props.confirmTestId ?? `${testId}-confirm`}>
            {confirmLabel}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
