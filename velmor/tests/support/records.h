// Platform records for tests, with only the fields a test cares about filled in.
#pragma once

#include <string>

#include "velmor/provision/records.h"

namespace velmor_test {

// A channel of `platform` for the account `account_id` (its id "ch-<account id>").
velmor::MeChannel make_channel(std::string platform, std::string account_id, std::string app_secret = "secret");

}  // namespace velmor_test
