// The product category tree of the entered site (section "categories"): create,
// edit, move under another parent, delete.

import { Button, Chip, Input, Select, SelectItem, Switch, Textarea } from "@heroui/react";
import { CaretDown, CaretRight, Plus } from "@phosphor-icons/react";
import { useState, type ReactNode } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { siteApi } from "../../api/site-api";
import { Loaded } from "../../components/Loaded";
import { cutSelectValue, LongText } from "../../components/LongText";
import { PageSection } from "../../components/PageSection";
import { SignInLine } from "../../components/SignInLine";
import { errorText } from "../../../../lib/errors/error-text";
import { SAVE_FAILED, SIGN_IN_FIRST } from "../shared/catalogue-texts";
import { CATEGORY_TREE, flattenCategories, loadCategoryTree, type CategoryNode } from "../shared/category-options";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { FormCard } from "../shared/FormCard";
import { MessageLine } from "../shared/MessageLine";
import { RowActions } from "../shared/RowActions";
import { followName } from "../shared/slugify-handle";
import { useSiteActions } from "../../hooks/use-site-action";
import { useSiteQuery } from "../../hooks/use-site-query";
import { categoryBody, categoryDeleteError, categoryFormOf, newCategoryForm, parentChoices, type CategoryForm } from "./category-rules";

interface Editing {
  id: string | null;
  form: CategoryForm;
  handleEdited: boolean;
}

export function CategoriesPage() {
  const token = useAccessToken();
  const load = useSiteQuery({ key: CATEGORY_TREE, load: loadCategoryTree });
  const list = useSiteActions([CATEGORY_TREE]);
  // Each load opens the top-level categories and closes the deeper ones.
  const [expanded, setExpanded] = useState<{ loadedAt: number; open: Set<string> }>({ loadedAt: 0, open: new Set() });
  if (expanded.loadedAt !== load.dataUpdatedAt) setExpanded({ loadedAt: load.dataUpdatedAt, open: new Set((load.data ?? []).map((node) => node.id)) });
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<{ node: CategoryNode; busy: boolean; error: string } | null>(null);

  if (!token) return <SignInLine text={SIGN_IN_FIRST} />;
  const tree = load.data ?? [];
  const flat = flattenCategories(tree);

  const setForm = (patch: Partial<CategoryForm>) => setEditing((e) => (e ? { ...e, form: { ...e.form, ...patch } } : e));
  const save = async () => {
    if (!editing) return;
    const { id } = editing;
    const body = categoryBody(editing.form);
    setSaving(true);
    const saved = await list.act(() => (id ? siteApi.categories.update(id, body) : siteApi.categories.create(body)), SAVE_FAILED);
    setSaving(false);
    if (saved) setEditing(null);
  };
  const remove = async () => {
    if (!deleting) return;
    setDeleting({ ...deleting, busy: true, error: "" });
    try {
      await siteApi.categories.delete(deleting.node.id);
      setDeleting(null);
      void load.refetch();
    } catch (reason) {
      setDeleting({ ...deleting, busy: false, error: categoryDeleteError(errorText(reason, "")) });
    }
  };

  const rows = (nodes: CategoryNode[], depth: number): ReactNode[] =>
    nodes.flatMap((node) => {
      const open = expanded.open.has(node.id);
      const hasChildren = node.category_children.length > 0;
      const row = (
        <li
          key={node.id}
          className="flex flex-wrap items-center gap-2 border-t border-default-100 py-2 pr-3 first:border-t-0"
          style={{ paddingLeft: 12 + 24 * depth }}
          data-testid="category-row"
          data-depth={depth}
        >
          {hasChildren ? (
            <Button
              size="sm"
              variant="light"
              isIconOnly
              aria-label={open ? "收起" : "展开"}
              title={open ? "收起" : "展开"}
              onPress={() =>
                setExpanded(({ loadedAt, open: set }) => {
                  const next = new Set(set);
                  if (next.has(node.id)) next.delete(node.id);
                  else next.add(node.id);
                  return { loadedAt, open: next };
                })
              }
            >
              {open ? <CaretDown /> : <CaretRight />}
            </Button>
          ) : (
            <span className="w-8" />
          )}
          <LongText text={node.name} lines={2} className="font-medium" />
          <LongText text={String(node.handle ?? "")} lines={2} className="text-xs text-default-500" />
          <Chip size="sm" variant="flat">
            {typeof node.product_count === "number" ? node.product_count : 0} 商品
          </Chip>
          <Chip size="sm" variant="flat" color={node.is_active === false ? "default" : "success"}>
            {node.is_active === false ? "停用" : "启用"}
          </Chip>
          {node.is_internal === true && (
            <Chip size="sm" variant="flat" color="warning">
              内部
            </Chip>
          )}
          <span className="ml-auto">
            <RowActions
              onEdit={() => setEditing({ id: node.id, form: categoryFormOf(node), handleEdited: true })}
              onDelete={() => setDeleting({ node, busy: false, error: "" })}
            />
          </span>
        </li>
      );
      return open ? [row, ...rows(node.category_children, depth + 1)] : [row];
    });

  const choices = editing ? parentChoices(flat, editing.id) : [];
  return (
    <PageSection
      title="类目管理"
      subtitle={load.data ? `${flat.length} 个类目` : undefined}
      right={
        <Button color="primary" startContent={<Plus />} onPress={() => setEditing({ id: null, form: newCategoryForm(), handleEdited: false })} data-testid="new-category-btn">
          新建类目
        </Button>
      }
    >
      <MessageLine text={list.message} testId="page-message" />
      {editing && (
        <FormCard
          title={editing.id ? "编辑类目" : "新建类目"}
          submitLabel={editing.id ? "保存" : "创建"}
          busy={saving}
          submitDisabled={editing.form.name === ""}
          onSubmit={() => void save()}
          onCancel={() => setEditing(null)}
          testId="category-form"
        >
          <Input
            label="名称"
            isRequired
            value={editing.form.name}
            onValueChange={(name) =>
              setEditing((e) => {
                if (!e) return e;
                const followed = e.id ? { handle: e.form.handle, handleEdited: true } : followName({ handle: e.form.handle, handleEdited: e.handleEdited }, name);
                return { ...e, form: { ...e.form, name, handle: followed.handle } };
              })
            }
            data-testid="category-name-input"
          />
          <Input
            label="Handle"
            description="URL 标识符，通常由名称自动生成"
            value={editing.form.handle}
            onValueChange={(handle) => setEditing((e) => (e ? { ...e, handleEdited: true, form: { ...e.form, handle } } : e))}
            data-testid="category-handle-input"
          />
          <Textarea label="描述" value={editing.form.description} onValueChange={(description) => setForm({ description })} />
          <Select
            label="父类目"
            placeholder="无（顶级类目）"
            renderValue={cutSelectValue}
            selectedKeys={editing.form.parent_category_id ? new Set([editing.form.parent_category_id]) : new Set<string>()}
            onSelectionChange={(keys) => setForm({ parent_category_id: keys === "all" ? "" : String([...keys][0] ?? "") })}
            data-testid="parent-select"
          >
            {choices.map((node) => (
              <SelectItem key={node.id}>{node.name || node.id}</SelectItem>
            ))}
          </Select>
          <div className="flex gap-6">
            <Switch isSelected={editing.form.is_active} onValueChange={(is_active) => setForm({ is_active })}>
              启用
            </Switch>
            <Switch isSelected={editing.form.is_internal} onValueChange={(is_internal) => setForm({ is_internal })}>
              内部类目
            </Switch>
          </div>
        </FormCard>
      )}
      <Loaded query={load}>
        {(loaded) =>
          loaded.length === 0 ? (
            <p className="py-10 text-center text-sm text-default-500">暂无类目，点击「新建类目」添加</p>
          ) : (
            <ul className="rounded-large border border-default-200 bg-content1" aria-label="类目" data-testid="category-tree">
              {rows(loaded, 0)}
            </ul>
          )
        }
      </Loaded>
      <ConfirmDialog
        isOpen={deleting !== null}
        title="确认删除"
        confirmLabel="删除"
        busy={deleting?.busy ?? false}
        error={deleting?.error}
        onConfirm={() => void remove()}
        onClose={() => setDeleting(null)}
      >
        确定要删除类目「{deleting?.node.name}」吗？此操作不可撤销。
      </ConfirmDialog>
    </PageSection>
  );
}
