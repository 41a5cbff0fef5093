import { Card, CardBody, CardHeader } from "@heroui/react";
import type { ReactNode } from "react";

/** A titled card of an editor's columns. */
export function EditorCard({ title, children, bodyClassName = "flex flex-col gap-3" }: { title: string; children: ReactNode; bodyClassName?: string }) {
  return (
    <Card shadow="sm">
      <CardHeader className="font-medium">{title}</CardHeader>
      <CardBody className={bodyClassName}>{children}</CardBody>
    </Card>
  );
}
