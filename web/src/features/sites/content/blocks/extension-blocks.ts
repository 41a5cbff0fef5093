// Data-placeholder blocks of the coloring-art extension: offered only where it is active.

import type { BlockDefinition } from "./block-types";
import { escapeHtml } from "./html";

export const COLORING_EXTENSION_ID = "ext_copperfen_coloring";

function extensionDataBlock(name: string, dataKind: string, label: string, description: string): BlockDefinition {
  const id = `${COLORING_EXTENSION_ID}:${name}`;
  return {
    id,
    label,
    description,
    category: "content",
    icon: "GridFour",
    color: "#3E6355",
    extensionId: COLORING_EXTENSION_ID,
    defaultProps: {},
    traits: [],
    renderHtml: () =>
      `<div data-gjs-type="${escapeHtml(id)}" class="kpf-content-sec" data-data-block="${escapeHtml(dataKind)}" aria-hidden="true">` +
      `<p class="kpf-flow-note">— ${escapeHtml(dataKind)} —</p>` +
      `</div>`,
  };
}

export const extensionBlocks: readonly BlockDefinition[] = [
  extensionDataBlock("piece-embed", "piece", "藏品嵌入(Piece)", "领域数据占位: 藏品"),
  extensionDataBlock("collection-wall", "collection", "馆藏墙(Collection)", "领域数据占位: 馆藏墙"),
  extensionDataBlock("pigment-cabinet", "pigment", "颜料柜(Pigment)", "领域数据占位: 颜料"),
  extensionDataBlock("room-presence", "room", "房间动向(Room)", "领域数据占位: 房间动向"),
  extensionDataBlock("illumination-replay", "ritual", "点亮回放(Illumination)", "领域数据占位: 点亮回放"),
  extensionDataBlock("share-studio", "ritual", "分享工作室(Share Studio)", "领域数据占位: 分享工作室"),
  extensionDataBlock("ex-libris", "member", "藏书票(Ex-libris)", "领域数据占位: 会员身份"),
];
