// The parts both tabs of the promotions page are made of: the "新建" button above
// the open form, and the table of records with its columns and empty line.

import { Button, Table, TableBody, TableColumn, TableHeader, type TableRowProps } from "@heroui/react";
import { Plus } from "@phosphor-icons/react";
import type { ReactElement, ReactNode } from "react";
import { ACTIONS_PINNED } from "../components/sticky-columns";

interface ListTabProps {
  newLabel: string;
  newTestId: string;
  onNew: () => void;
  /** The open form, if any. */
  form: ReactNode;
  children: ReactNode;
}

/** A tab's body: the button that opens a new record's form, the form, then the list. */
export function ListTab({ newLabel, newTestId, onNew, form, children }: ListTabProps) {
  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button color="primary" startContent={<Plus />} onPress={onNew} data-testid={newTestId}>
          {newLabel}
        </Button>
      </div>
      {form}
      {children}
    </div>
  );
}

interface RecordTableProps {
  label: string;
  testId: string;
  /** The column titles; the last one, the row's buttons, is aligned to the end. */
  columns: string[];
  empty: string;
  children: ReactElement<TableRowProps>[];
}

/** A table of records: one row a record, its buttons in the last column, which stays in view. */
export function RecordTable({ label, testId, columns, empty, children }: RecordTableProps) {
  return (
    <Table aria-label={label} data-testid={testId} classNames={ACTIONS_PINNED}>
      <TableHeader>
        {columns.map((title, index) => (
          <TableColumn key={title} align={index === columns.length - 1 ? "end" : undefined}>
            {title}
          </TableColumn>
        ))}
      </TableHeader>
      <TableBody emptyContent={empty}>{children}</TableBody>
    </Table>
  );
}
