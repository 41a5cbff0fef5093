// The category and collection pickers of the product screens. A list that failed to
// load says so, with a way to load it again, instead of offering nothing.

import { Select, SelectItem } from "@heroui/react";
import type { UseQueryResult } from "@tanstack/react-query";
import { LoadFailure } from "../../components/LoadFailure";
import { cutSelectValue } from "../../components/LongText";
import { flatCategories, type OrganisationChoices } from "../shared/reference-data";

export interface OrganizationFieldsProps {
  choices: OrganisationChoices;
  categoryIds: string[];
  collectionId: string;
  categoryLabel: string;
  collectionLabel: string;
  onCategories: (ids: string[]) => void;
  onCollection: (id: string) => void;
  disabled?: boolean;
}

function ChoicesFailure({ load, subject }: { load: UseQueryResult<unknown>; subject: string }) {
  if (!load.isError) return null;
  return <LoadFailure error={load.error} subject={subject} onRetry={() => void load.refetch()} retrying={load.isFetching} inline />;
}

export function OrganizationFields(props: OrganizationFieldsProps) {
  const categories = flatCategories(props.choices);
  const collections = props.choices.collections.data ?? [];
  return (
    <div className="flex flex-col gap-4">
      <ChoicesFailure load={props.choices.categories} subject="类目" />
      <Select
        label={props.categoryLabel}
        selectionMode="multiple"
        renderValue={cutSelectValue}
        selectedKeys={new Set(props.categoryIds)}
        onSelectionChange={(keys) => props.onCategories(keys === "all" ? categories.map((c) => c.id) : [...keys].map(String))}
        isDisabled={props.disabled}
        data-testid="category-select"
      >
        {categories.map((category) => (
          <SelectItem key={category.id}>{category.name || category.id}</SelectItem>
        ))}
      </Select>
      <ChoicesFailure load={props.choices.collections} subject="系列" />
      <Select
        label={props.collectionLabel}
        placeholder="选择系列（可选）"
        selectionMode="single"
        renderValue={cutSelectValue}
        selectedKeys={props.collectionId ? new Set([props.collectionId]) : new Set<string>()}
        onSelectionChange={(keys) => props.onCollection(keys === "all" ? "" : String([...keys][0] ?? ""))}
        isDisabled={props.disabled}
        data-testid="collection-select"
      >
        {collections.map((collection) => (
          <SelectItem key={collection.id}>{collection.title || collection.id}</SelectItem>
        ))}
      </Select>
    </div>
  );
}
