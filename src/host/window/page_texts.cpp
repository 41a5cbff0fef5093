/*
 * Maps a language tag to one of two static text tables, matching "zh" in any case when it is
 * followed by the end of the tag, '-' or '_'.
 */
#include "host/window/page_texts.h"

#include <cctype>

namespace korvex::host::window {

const PageTexts& page_texts(std::string_view page_language) {
  static const PageTexts chinese{"确定", "取消", "剪切", "复制", "粘贴", "全选"};
  static const PageTexts english{"OK", "Cancel", "Cut", "Copy", "Paste", "Select All"};
  const bool zh = page_language.size() >= 2 && std::tolower(static_cast<unsigned char>(page_language[0])) == 'z' &&
                  std::tolower(static_cast<unsigned char>(page_language[1])) == 'h' &&
                  (page_language.size() == 2 || page_language[2] == '-' || page_language[2] == '_');
  return zh ? chinese : english;
}

}  // namespace korvex::host::window
