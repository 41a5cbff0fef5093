// Stock of the entered site (section "inventory"): items with stocked, reserved
// and available quantities, and their stocked quantity at a warehouse.

import { Button, Chip, Input, Select, SelectItem, Table, TableBody, TableCell, TableColumn, TableHeader, TableRow } from "@heroui/react";
import { Plus, Warning } from "@phosphor-icons/react";
import { useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { siteApi } from "../../api/site-api";
import { isObject, textOf } from "../../api/site-records";
import { Loaded } from "../../components/Loaded";
import { ShownOfAll } from "../../components/ShownOfAll";
import { replyCount } from "../../utils/list-count";
import { CellText, cutSelectValue } from "../../components/LongText";
import { NumberInput } from "../../components/NumberInput";
import { quantityFailure } from "../../utils/quantity-rule";
import { PageSection } from "../../components/PageSection";
import { ACTIONS_PINNED } from "../../components/sticky-columns";
import { SignInLine } from "../../components/SignInLine";
import { DELETE_FAILED, SAVE_FAILED, SIGN_IN_FIRST } from "../shared/catalogue-texts";
import { FormCard } from "../shared/FormCard";
import { MessageLine } from "../shared/MessageLine";
import { RowActions } from "../shared/RowActions";
import { useSiteActions } from "../../hooks/use-site-action";
import { useSiteQuery } from "../../hooks/use-site-query";
import { inventoryLabel, inventoryRowsOf, levelRequestFor, locationCell, quantityOf, STOCK_RULE, stockLocationsOf, type InventoryRow } from "./inventory-rules";

interface Editing {
  target: InventoryRow | null;
  sku: string;
  title: string;
  quantity: string;
}

const shown = (value: unknown) => (typeof value === "number" ? String(value) : textOf(value) || "0");

// The items and the warehouses load together; the page shows them once both have answered.
const INVENTORY = ["inventory", "page"] as const;

export function InventoryPage() {
  const token = useAccessToken();
  const load = useSiteQuery({
    key: INVENTORY,
    load: async () => {
      const [items, locations] = await Promise.all([siteApi.inventory.list(), siteApi.inventory.stockLocations()]);
      return { items: inventoryRowsOf(items), count: replyCount(items), locations: stockLocationsOf(locations) };
    },
  });
  const list = useSiteActions([INVENTORY]);
  const [chosenLocation, setLocationId] = useState("");
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);

  if (!token) return <SignInLine text={SIGN_IN_FIRST} />;
  const locations = load.data?.locations ?? [];
  // The chosen warehouse stays; until one is chosen it is the first one loaded.
  const locationId = chosenLocation || locations[0]?.id || "";

  const save = async () => {
    if (!editing) return;
    if (!locationId) {
      list.setMessage("请先配置发货仓库");
      return;
    }
    const quantity = quantityOf(editing.quantity);
    if (quantity === null) {
      list.setMessage(quantityFailure("在库数量", editing.quantity, STOCK_RULE));
      return;
    }
    const texts = { sku: editing.sku, title: editing.title };
    const target = editing.target;
    setSaving(true);
    list.setMessage("");
    const saved = await list.act(async () => {
      if (target) {
        await siteApi.inventory.update(target.id, texts);
        const level = levelRequestFor(target, locationId);
        if (level.kind === "set") await siteApi.inventory.setStockLevel(target.id, level.locationId, quantity);
        else await siteApi.inventory.addStockLevel(target.id, level.locationId, quantity);
      } else {
        const reply = await siteApi.inventory.create(texts);
        const id = isObject(reply) && isObject(reply.inventory_item) ? textOf(reply.inventory_item.id) : "";
        if (quantity > 0) await siteApi.inventory.addStockLevel(id, locationId, quantity);
      }
    }, SAVE_FAILED);
    setSaving(false);
    if (saved) setEditing(null);
  };
  const remove = async (row: InventoryRow) => {
    if (window.confirm(`确定删除库存项「${inventoryLabel(row)}」？`)) await list.act(() => siteApi.inventory.delete(row.id), DELETE_FAILED);
  };
  const edit = (row: InventoryRow) => {
    const first = row.levels[0];
    if (first?.location_id) setLocationId(first.location_id);
    setEditing({ target: row, sku: row.sku, title: row.title, quantity: typeof row.stocked === "number" ? String(row.stocked) : "0" });
  };

  return (
    <PageSection
      title="库存"
      subtitle="SKU 级别库存与预留"
      right={
        <Button
          color="primary"
          startContent={<Plus />}
          isDisabled={locations.length === 0}
          onPress={() => setEditing({ target: null, sku: "", title: "", quantity: "0" })}
          data-testid="new-inventory-btn"
        >
          新建库存项
        </Button>
      }
    >
      <MessageLine text={list.message} testId="page-message" />
      {load.data && locations.length === 0 && (
        <p className="flex items-center gap-2 rounded-medium bg-warning-50 px-3 py-2 text-sm text-warning-700" data-testid="no-warehouse">
          <Warning /> 未检测到仓库，刷新页面将自动创建默认仓。
        </p>
      )}
      {editing && (
        <FormCard
          title={editing.target ? "编辑库存" : "新建库存项"}
          submitLabel="保存"
          busy={saving}
          onSubmit={() => void save()}
          onCancel={() => setEditing(null)}
          testId="inventory-form"
        >
          <Input label="SKU" value={editing.sku} onValueChange={(sku) => setEditing((e) => (e ? { ...e, sku } : e))} data-testid="inventory-sku-input" />
          <Input label="名称" value={editing.title} onValueChange={(title) => setEditing((e) => (e ? { ...e, title } : e))} data-testid="inventory-title-input" />
          {locations.length > 0 && (
            <Select
              label="仓库"
              renderValue={cutSelectValue}
              selectedKeys={locationId ? new Set([locationId]) : new Set<string>()}
              onSelectionChange={(keys) => keys !== "all" && keys.size > 0 && setLocationId(String([...keys][0]))}
              data-testid="location-select"
            >
              {locations.map((location) => (
                <SelectItem key={location.id}>{location.name || location.id}</SelectItem>
              ))}
            </Select>
          )}
          <NumberInput
            label="在库数量"
            inputMode="numeric"
            rule={STOCK_RULE}
            value={editing.quantity}
            onValueChange={(quantity) => setEditing((e) => (e ? { ...e, quantity } : e))}
            data-testid="inventory-quantity-input"
          />
        </FormCard>
      )}
      <Loaded query={load}>
        {({ items, count }) => (
          <>
            <Table aria-label="库存" data-testid="inventory-table" classNames={ACTIONS_PINNED}>
              <TableHeader>
                <TableColumn>SKU</TableColumn>
                <TableColumn>商品</TableColumn>
                <TableColumn>在库</TableColumn>
                <TableColumn>可售</TableColumn>
                <TableColumn>预留</TableColumn>
                <TableColumn>仓库</TableColumn>
                <TableColumn>状态</TableColumn>
                <TableColumn align="end">操作</TableColumn>
              </TableHeader>
              <TableBody emptyContent="暂无库存项">
                {items.map((row) => (
                  <TableRow key={row.id} data-testid="inventory-row">
                    <TableCell>
                      <CellText text={row.sku || "—"} />
                    </TableCell>
                    <TableCell>
                      <CellText text={row.title || "—"} />
                    </TableCell>
                    <TableCell>{shown(row.stocked)}</TableCell>
                    <TableCell>{row.available}</TableCell>
                    <TableCell>{shown(row.reserved)}</TableCell>
                    <TableCell>
                      <CellText text={locationCell(row)} />
                    </TableCell>
                    <TableCell>
                      <Chip size="sm" variant="flat" color={row.available > 0 ? "success" : "danger"}>
                        {row.available > 0 ? "有货" : "缺货"}
                      </Chip>
                    </TableCell>
                    <TableCell>
                      <RowActions onEdit={() => edit(row)} onDelete={() => void remove(row)} />
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
            <ShownOfAll shown={items.length} count={count} testId="inventory-shown-of-all" />
          </>
        )}
      </Loaded>
    </PageSection>
  );
}
