// What a start that does not run shows before it ends, in a small native message box: that
// KorVEX Site runs but does not answer (in the running copy's page language when it recorded one;
// Chinese, the interface's language, otherwise), or that the profile's lock cannot be had (in
// Chinese), with the folder and, when another user owns it, that user.
#pragma once

#include <functional>
#include <optional>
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

// The texts for a start that cannot have the profile's lock. `owner_name` names a user id (the
// passwd entry's name; none when there is none).
RunningCopyTexts no_lock_texts(const NoLock& no_lock,
                               const std::function<std::optional<std::string>(uid_t)>& owner_name);

// Shows that message box and returns once the user has closed it (GTK must be initialised).
void tell_no_profile_lock(const NoLock& no_lock);

}  // namespace korvex::shell
