// The product collections of the entered site (section "collections").

import { Button, Input, Table, TableBody, TableCell, TableColumn, TableHeader, TableRow } from "@heroui/react";
import { Plus } from "@phosphor-icons/react";
import { useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { siteApi } from "../../api/site-api";
import { Loaded } from "../../components/Loaded";
import { CellText } from "../../components/LongText";
import { PageSection } from "../../components/PageSection";
import { ACTIONS_PINNED } from "../../components/sticky-columns";
import { SignInLine } from "../../components/SignInLine";
import { DELETE_FAILED, SAVE_FAILED, SIGN_IN_FIRST } from "../shared/catalogue-texts";
import { collectionsOf } from "../shared/category-options";
import { COLLECTIONS } from "../shared/reference-data";
import { FormCard } from "../shared/FormCard";
import { MessageLine } from "../shared/MessageLine";
import { RowActions } from "../shared/RowActions";
import { followName } from "../shared/slugify-handle";
import { collectionBody } from "./collection-body";
import { useSiteActions } from "../../hooks/use-site-action";
import { useSiteQuery } from "../../hooks/use-site-query";

interface Editing {
  id: string | null;
  title: string;
  handle: string;
  handleEdited: boolean;
}

export function CollectionsPage() {
  const token = useAccessToken();
  const load = useSiteQuery({ key: COLLECTIONS, load: async () => collectionsOf(await siteApi.collections.list()) });
  const list = useSiteActions([COLLECTIONS]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);

  if (!token) return <SignInLine text={SIGN_IN_FIRST} />;

  const save = async () => {
    if (!editing || editing.title.trim() === "") return;
    const { id, title, handle } = editing;
    const body = collectionBody(title, handle);
    setSaving(true);
    const saved = await list.act(() => (id ? siteApi.collections.update(id, body) : siteApi.collections.create(body)), SAVE_FAILED);
    setSaving(false);
    if (saved) setEditing(null);
  };
  const remove = async (id: string, title: string) => {
    if (window.confirm(`确定删除系列「${title}」？`)) await list.act(() => siteApi.collections.delete(id), DELETE_FAILED);
  };

  return (
    <PageSection
      title="系列"
      subtitle="Medusa Product Collections · 按站点隔离"
      right={
        <Button color="primary" startContent={<Plus />} onPress={() => setEditing({ id: null, title: "", handle: "", handleEdited: false })} data-testid="new-collection-btn">
          新建系列
        </Button>
      }
    >
      <MessageLine text={list.message} testId="page-message" />
      {editing && (
        <FormCard
          title={editing.id ? "编辑系列" : "新建系列"}
          submitLabel="保存"
          busy={saving}
          onSubmit={() => void save()}
          onCancel={() => setEditing(null)}
          testId="collection-form"
        >
          <Input
            label="名称"
            value={editing.title}
            onValueChange={(title) =>
              setEditing((e) => (e ? { ...e, title, ...(e.id ? {} : followName({ handle: e.handle, handleEdited: e.handleEdited }, title)) } : e))
            }
            data-testid="collection-title-input"
          />
          <Input
            label="Handle"
            description="URL 标识，留空自动生成"
            value={editing.handle}
            onValueChange={(handle) => setEditing((e) => (e ? { ...e, handle, handleEdited: true } : e))}
            data-testid="collection-handle-input"
          />
        </FormCard>
      )}
      <Loaded query={load}>
        {(collections) => (
          <Table aria-label="系列" data-testid="collection-table" classNames={ACTIONS_PINNED}>
            <TableHeader>
              <TableColumn>名称</TableColumn>
              <TableColumn>Handle</TableColumn>
              <TableColumn align="end">操作</TableColumn>
            </TableHeader>
            <TableBody emptyContent="暂无系列">
              {collections.map((collection) => (
                <TableRow key={collection.id}>
                  <TableCell>
                    <CellText text={collection.title} />
                  </TableCell>
                  <TableCell>
                    <CellText text={collection.handle} />
                  </TableCell>
                  <TableCell>
                    <RowActions
                      onEdit={() => setEditing({ id: collection.id, title: collection.title, handle: collection.handle, handleEdited: true })}
                      onDelete={() => void remove(collection.id, collection.title)}
                    />
                  </TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        )}
      </Loaded>
    </PageSection>
  );
}
