// What a start that found KorVEX Site running but not answering shows before it ends: a small
// native message box, in the running copy's page language when it recorded one (Chinese, the
// interface's language, otherwise).
#pragma once

#include <string>

#include "shell/single_instance.h"

namespace korvex::shell {

struct RunningCopyTexts {
  std::string title;    // the window's title
  std::string primary;  // the message's first line
  std::string detail;   // what happened and what the user can do
  std::string ok;       // the button
};

// The texts for `copy`: English for a recorded language that is not Chinese, else Chinese.
RunningCopyTexts running_copy_texts(const RunningCopy& copy);

// Shows the message box and returns once the user has closed it (GTK must be initialised).
void tell_running_copy_not_answering(const RunningCopy& copy);

}  // namespace korvex::shell
