// The chat tab: sessions sidebar (inline, or a drawer on narrow windows) and the chat column.

import { Button, Drawer, DrawerContent, Input } from "@heroui/react";
import { Bot, Search, Wrench, X } from "lucide-react";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { SessionsSidebar } from "../sidebar/SessionsSidebar";
import { chatSlots } from "./chat-slots";
import { GatewayBanners } from "./GatewayBanners";
import { usePanel } from "./panel-store";

function SubToolbar() {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const searchOpen = usePanel((s) => s.searchOpen);
  const setSearchOpen = usePanel((s) => s.setSearchOpen);
  const searchTerm = usePanel((s) => s.searchTerm);
  const setSearchTerm = usePanel((s) => s.setSearchTerm);
  const showToolCalls = usePanel((s) => s.showToolCalls);
  const setShowToolCalls = usePanel((s) => s.setShowToolCalls);
  const { SubToolbarExtras } = chatSlots;
  // Closed the way Ctrl+F closes it: the term stays for the next opening.
  const toggleSearch = () => setSearchOpen(!searchOpen);
  return (
    <div className={slot("subToolbar", "flex min-h-10 shrink-0 items-center gap-2 border-b border-divider px-3 py-1")} data-testid="chat-subtoolbar">
      <Button
        size="sm"
        variant={searchOpen ? "flat" : "light"}
        startContent={searchOpen ? <X size={14} /> : <Search size={14} />}
        onPress={toggleSearch}
        data-testid="search-toggle"
      >
        {searchOpen ? t("chat.search_close", "关闭搜索") : t("chat.search_open", "搜索对话")}
      </Button>
      {searchOpen && (
        <Input
          autoFocus
          size="sm"
          className="max-w-64"
          aria-label={t("chat.search_placeholder", "搜索消息…")}
          placeholder={t("chat.search_placeholder", "搜索消息…")}
          value={searchTerm}
          onValueChange={setSearchTerm}
          data-testid="search-field"
        />
      )}
      <Button
        size="sm"
        variant="light"
        title={showToolCalls ? "隐藏工具调用卡片" : "显示工具调用卡片"}
        startContent={<Wrench size={14} />}
        onPress={() => setShowToolCalls(!showToolCalls)}
        data-testid="tool-toggle"
      >
        {showToolCalls ? "工具" : "工具(隐)"}
      </Button>
      <div className="ml-auto flex items-center gap-2">
        <SubToolbarExtras />
      </div>
    </div>
  );
}

function EmptyChat() {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center" data-testid="chat-empty">
      <span className={slot("brandIcon", "flex h-14 w-14 items-center justify-center rounded-2xl bg-linear-to-br from-sky-500 to-indigo-600 text-white shadow-md")}>
        <Bot size={28} />
      </span>
      <div className="text-base font-medium text-foreground">{t("chat.empty_lead", "从左侧选择会话，或直接在下方输入框发起新对话")}</div>
      <div className="text-sm text-default-500">{t("chat.empty_sub", "AI 助手只会调用已授权给你的技能")}</div>
      <div className="text-xs text-default-400">{t("chat.empty_shortcut_hint", "快捷键：⌘K 命令面板 / ⌘F 搜索 / Tab 补全斜杠命令")}</div>
    </div>
  );
}

export function ChatTab({ wide }: { wide: boolean }) {
  const slot = useStyleSlot();
  const drawerOpen = usePanel((s) => s.drawerOpen);
  const setDrawerOpen = usePanel((s) => s.setDrawerOpen);
  const hasSession = usePanel((s) => s.activeConversation !== null);
  const { ChatStateProvider, HeaderPickers, PinnedMessages, ChatBanners, MessageView, Composer, ChatDialogs } = chatSlots;

  return (
    <ChatStateProvider>
      <div className="flex h-full min-h-0" data-testid="chat-tab">
        {wide ? (
          <SessionsSidebar />
        ) : (
          <Drawer isOpen={drawerOpen} onOpenChange={setDrawerOpen} placement="left" size="xs" hideCloseButton backdrop="opaque">
            <DrawerContent className="w-auto max-w-[90vw]" data-testid="sessions-drawer">
              <SessionsSidebar onSelected={() => setDrawerOpen(false)} />
            </DrawerContent>
          </Drawer>
        )}
        <section className={slot("chatShellInner", "flex min-w-0 flex-1 flex-col")}>
          <HeaderPickers />
          <SubToolbar />
          <PinnedMessages />
          <GatewayBanners />
          <ChatBanners />
          {hasSession ? <MessageView /> : <EmptyChat />}
          <Composer />
        </section>
      </div>
      <ChatDialogs />
    </ChatStateProvider>
  );
}
