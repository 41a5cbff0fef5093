#include "shell/running_copy_dialog.h"

#include <gtk/gtk.h>

#include "host/window/page_texts.h"

namespace korvex::shell {

RunningCopyTexts running_copy_texts(const RunningCopy& copy) {
  // The interface speaks Chinese; the running copy's page may have said otherwise.
  constexpr std::string_view kInterfaceLanguage = "zh-CN";
  const host::window::PageTexts& words =
      host::window::page_texts(copy.language.empty() ? kInterfaceLanguage : std::string_view(copy.language));
  const bool english = &words != &host::window::page_texts(kInterfaceLanguage);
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

void tell_running_copy_not_answering(const RunningCopy& copy) {
  const RunningCopyTexts texts = running_copy_texts(copy);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             texts.primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace korvex::shell
