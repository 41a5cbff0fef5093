import { Button, Card, CardBody, CardFooter, CardHeader } from "@heroui/react";
import type { FormEvent, ReactNode } from "react";

export interface FormCardProps {
  title: string;
  submitLabel: string;
  busy: boolean;
  submitDisabled?: boolean;
  onSubmit: () => void;
  onCancel: () => void;
  children: ReactNode;
  testId?: string;
}

/** A titled form shown on the page above its list, with "取消" and a submit button. */
export function FormCard({ title, submitLabel, busy, submitDisabled = false, onSubmit, onCancel, children, testId }: FormCardProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy && !submitDisabled) onSubmit();
  };
  return (
    <Card shadow="sm" as="form" onSubmit={submit} data-testid={testId} aria-label={title}>
      <CardHeader className="font-medium">{title}</CardHeader>
      <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-2">{children}</CardBody>
      <CardFooter className="justify-end gap-2">
        <Button variant="flat" onPress={onCancel} isDisabled={busy}>
          取消
        </Button>
        <Button color="primary" type="submit" isLoading={busy} isDisabled={submitDisabled} data-testid="form-submit-btn">
          {submitLabel}
        </Button>
      </CardFooter>
    </Card>
  );
}
