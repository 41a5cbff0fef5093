// The host's own texts on the page's behalf (dialog buttons, the text fields' menu), in the page's
// language rather than the system's: the front end declares its language on <html lang>.
#pragma once

#include <string>
#include <string_view>

namespace korvex::host::window {

struct PageTexts {
  std::string ok;
  std::string cancel;
  std::string cut;
  std::string copy;
  std::string paste;
  std::string select_all;
};

// Chinese for a page in any Chinese language tag ("zh", "zh-CN", "zh_Hans"...), else English.
const PageTexts& page_texts(std::string_view page_language);

}  // namespace korvex::host::window
