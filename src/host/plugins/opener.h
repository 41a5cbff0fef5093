// Opening a target with the system's handler. An interface, so tests can record what was opened.
#pragma once

#include <string>
#include <string_view>

#include "velmor/base/result.h"

namespace korvex::host::plugins {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual velmor::Status open(std::string_view target) = 0;
};

// Opens through GIO's default handler for the URI's scheme (the desktop's browser, mail program...).
class GioOpener final : public Opener {
 public:
  velmor::Status open(std::string_view target) override;
};

}  // namespace korvex::host::plugins
