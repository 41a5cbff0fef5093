// An opener for the host layer's tests that records what it was asked to open and opens nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/plugins/opener.h"

namespace korvex::testing {

class RecordingOpener : public host::plugins::Opener {
 public:
  velmor::Status open(std::string_view target) override {
    opened.emplace_back(target);
    return {};
  }
  std::vector<std::string> opened;
};

}  // namespace korvex::testing
