/*
 * Builds and shows the native warning dialogs for a start that cannot go on: one for a running
 * copy that does not answer, one for a profile lock that cannot be had. The text builders return
 * plain strings without touching GTK, and each tell_ function passes their result to a shared
 * modal dialog helper. The lock owner's name comes through a passed-in lookup, which the shown
 * path fills from the passwd database.
 */
#include "shell/running_copy_dialog.h"

#include <gtk/gtk.h>
#include <pwd.h>

#include <vector>

#include "host/window/page_texts.h"

namespace korvex::shell {

RunningCopyTexts running_copy_texts(const RunningCopy& copy) {
  // The interface speaks Chinese; the running copy's page may have said otherwise.
  constexpr std::string_view kInterfaceLanguage = "zh-CN";
  const host::window::PageTexts& words =
      host::window::page_texts(copy.language.empty() ? kInterfaceLanguage : std::string_view(copy.language));
  // page_texts hands back references, so English is chosen only when the copy's language yields a
  // different texts object than the interface language does; an empty language maps to zh-CN
  // itself and so gives Chinese.
  const bool english = &words != &host::window::page_texts(kInterfaceLanguage);
  // A pid of zero or below gives an empty string, which drops the "(process N)" part from the
  // detail.
  const std::string pid = copy.pid > 0 ? std::to_string(copy.pid) : std::string();
  if (english) {
    return {"KorVEX Site", "KorVEX Site is running but not answering",
            "The KorVEX Site that is already open" + (pid.empty() ? std::string() : " (process " + pid + ")") +
                " did not answer this start, so nothing else was opened. Try again in a moment; if it keeps not "
                "answering, end that process and open KorVEX Site again.",
            words.ok};
  }
  return {"KorVEX Site", "KorVEX Site 正在运行，但没有响应",
          "已打开的 KorVEX Site" + (pid.empty() ? std::string() : "（进程 " + pid + "）") +
              "没有回应这次启动，因此没有打开其他内容。请稍后再试；如果它一直没有响应，请结束该进程后重新打开 KorVEX Site。",
          words.ok};
}

namespace {

std::optional<std::string> passwd_name(uid_t uid) {
  // If this buffer is too small for the entry, getpwuid_r fails with ERANGE and the name is
  // reported as absent.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A null result with a zero return means the uid has no passwd entry.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

void show(const RunningCopyTexts& texts) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             texts.primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Kept above other windows so that the warning cannot end up hidden behind them.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Blocks in a nested main loop until the user answers or closes the box; the dialog is destroyed
  // only after that.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

void tell_running_copy_not_answering(const RunningCopy& copy) { show(running_copy_texts(copy)); }

RunningCopyTexts no_lock_texts(const NoLock& no_lock,
                               const std::function<std::optional<std::string>(uid_t)>& owner_name) {
  const std::string& ok = host::window::page_texts("zh-CN").ok;
  const std::string primary = "KorVEX Site 无法启动";
  // An empty folder means no home folder was found, so this message names HOME and no path.
  if (no_lock.folder.empty()) {
    return {"KorVEX Site", primary,
            "找不到当前用户的主文件夹（HOME），KorVEX Site 无法确认它在这个用户配置中只运行一份，因此没有启动。",
            ok};
  }
  const std::string purpose = "KorVEX Site 用文件夹 " + no_lock.folder + " 确认它在这个用户配置中只运行一份，";
  if (no_lock.other_owner) {
    const std::optional<std::string> name = owner_name(*no_lock.other_owner);
    const std::string owner =
        "另一个用户（uid " + std::to_string(*no_lock.other_owner) + (name ? "，" + *name : std::string()) + "）";
    // When the owned path is empty or is the folder itself, the text says "this folder" rather
    // than repeating the path.
    const std::string owned = no_lock.other_owned.empty() || no_lock.other_owned == no_lock.folder
                                  ? std::string("这个文件夹")
                                  : no_lock.other_owned;
    return {"KorVEX Site", primary,
            purpose + "但" + owned + "属于" + owner +
                "，因此没有启动。请删除它或把它改回您自己的文件夹，然后重新打开 KorVEX Site。",
            ok};
  }
  return {"KorVEX Site", primary,
          purpose + "但无法使用它（" + no_lock.reason + "），因此没有启动。请修复后重新打开 KorVEX Site。", ok};
}

void tell_no_profile_lock(const NoLock& no_lock) { show(no_lock_texts(no_lock, passwd_name)); }

}  // namespace korvex::shell
