// The category and collection pickers of the product screens.

import { Select, SelectItem } from "@heroui/react";
import type { CategoryNode } from "../shared/category-options";

export interface OrganizationFieldsProps {
  categories: CategoryNode[];
  collections: Array<{ id: string; title: string }>;
  categoryIds: string[];
  collectionId: string;
  categoryLabel: string;
  collectionLabel: string;
  onCategories: (ids: string[]) => void;
  onCollection: (id: string) => void;
  disabled?: boolean;
}

export function OrganizationFields(props: OrganizationFieldsProps) {
  return (
    <div className="flex flex-col gap-4">
      <Select
        label={props.categoryLabel}
        selectionMode="multiple"
        selectedKeys={new Set(props.categoryIds)}
        onSelectionChange={(keys) => props.onCategories(keys === "all" ? props.categories.map((c) => c.id) : [...keys].map(String))}
        isDisabled={props.disabled}
        data-testid="category-select"
      >
        {props.categories.map((category) => (
          <SelectItem key={category.id}>{category.name || category.id}</SelectItem>
        ))}
      </Select>
      <Select
        label={props.collectionLabel}
        placeholder="选择系列（可选）"
        selectionMode="single"
        selectedKeys={props.collectionId ? new Set([props.collectionId]) : new Set<string>()}
        onSelectionChange={(keys) => props.onCollection(keys === "all" ? "" : String([...keys][0] ?? ""))}
        isDisabled={props.disabled}
        data-testid="collection-select"
      >
        {props.collections.map((collection) => (
          <SelectItem key={collection.id}>{collection.title || collection.id}</SelectItem>
        ))}
      </Select>
    </div>
  );
}
