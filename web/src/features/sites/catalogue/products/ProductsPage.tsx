// The products of the entered site (section "products"): the list, the creation
// wizard and the editor, one at a time.

import { Button, Chip } from "@heroui/react";
import { Plus } from "@phosphor-icons/react";
import { useEffect, useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf } from "../../api/site-records";
import { Loaded } from "../../components/Loaded";
import { LongText } from "../../components/LongText";
import { SignInLine } from "../../components/SignInLine";
import { useSiteQuery } from "../../hooks/use-site-query";
import { SIGN_IN_FIRST } from "../shared/catalogue-texts";
import { ListPager } from "../../components/ListPager";
import { listCountText, pageBackFromEmptyPage, replyCount } from "../../utils/list-count";

/** Products asked for a page at a time. */
export const PRODUCTS_PER_PAGE = 50;
import { listPriceText, listSkuText } from "./product-forms";
import { ProductCreateWizard } from "./ProductCreateWizard";
import { ProductDetailPage } from "./ProductDetailPage";

type View = { name: "list" } | { name: "create" } | { name: "detail"; productId: string };

export function ProductsPage() {
  const token = useAccessToken();
  const [view, setView] = useState<View>({ name: "list" });
  const [page, setPage] = useState(0);
  const load = useSiteQuery({
    key: ["products", "list", page],
    load: async () => {
      const reply = await siteApi.products.list({ limit: PRODUCTS_PER_PAGE, offset: page * PRODUCTS_PER_PAGE });
      return { products: listOf(reply, "products").filter(isObject), count: replyCount(reply), page };
    },
    keepPrevious: true,
  });
  // A page left without rows (its last product deleted, or others gone meanwhile) gives way to the last page with rows.
  const backTo = load.data && !load.isFetching ? pageBackFromEmptyPage(load.data.page, load.data.products.length, load.data.count ?? 0, PRODUCTS_PER_PAGE) : null;
  useEffect(() => {
    if (backTo !== null) setPage(backTo);
  }, [backTo]);

  if (!token) return <SignInLine text={SIGN_IN_FIRST} />;
  if (view.name === "create") {
    return <ProductCreateWizard onBack={() => setView({ name: "list" })} onCreated={(productId) => setView({ name: "detail", productId })} />;
  }
  if (view.name === "detail") {
    return (
      <ProductDetailPage
        productId={view.productId}
        onBack={() => {
          setView({ name: "list" });
          void load.refetch();
        }}
      />
    );
  }

  const newButton = (
    <Button color="primary" startContent={<Plus />} onPress={() => setView({ name: "create" })} data-testid="new-product-btn">
      新建商品
    </Button>
  );
  return (
    <div className="flex flex-col gap-4" data-testid="products-page">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">商品管理</h1>
          {load.data && (
            <p className="text-sm text-default-500" data-testid="products-count">
              {load.data.count !== null ? `${load.data.count} 个商品` : listCountText(load.data.products.length, null, "商品")}
            </p>
          )}
        </div>
        {newButton}
      </div>
      <Loaded query={load}>
        {({ products }) =>
          products.length === 0 ? (
            <div className="flex flex-col items-center gap-3 py-16 text-default-500" data-testid="products-empty">
              <p>暂无商品</p>
              {newButton}
            </div>
          ) : (
            <ul className="divide-y divide-default-100 rounded-large border border-default-200 bg-content1" aria-label="商品列表">
              {products.map((product) => {
                const id = textOf(product.id);
                return (
                  <li key={id} className="flex flex-wrap items-center gap-4 px-4 py-3" data-testid="product-row">
                    <div className="min-w-0 flex-1">
                      <LongText text={textOf(product.title) || "—"} className="font-medium" />
                      <LongText text={`SKU ${listSkuText(product)}`} className="text-xs text-default-500" />
                    </div>
                    <span className="w-32 text-right text-sm tabular-nums" data-testid="product-price">
                      {listPriceText(product)}
                    </span>
                    <Chip size="sm" variant="flat" color={product.status === "published" ? "success" : "default"}>
                      {product.status === "published" ? "上架" : "草稿"}
                    </Chip>
                    <Button size="sm" variant="flat" onPress={() => setView({ name: "detail", productId: id })}>
                      查看详情
                    </Button>
                  </li>
                );
              })}
            </ul>
          )
        }
      </Loaded>
      {load.data && (
        <ListPager page={load.data.page} count={load.data.count ?? 0} size={PRODUCTS_PER_PAGE} busy={load.isFetching} onPage={setPage} testId="products-paging" />
      )}
    </div>
  );
}
