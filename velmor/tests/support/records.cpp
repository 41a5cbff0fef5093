/*
 * Builds a channel record for tests, filling only id, platform, account and secret.
 */
#include "support/records.h"

#include <utility>

namespace velmor_test {

velmor::MeChannel make_channel(std::string platform, std::string account_id, std::string app_secret) {
  velmor::MeChannel channel;
  // The id is built before account_id is moved from.
  channel.id = "ch-" + account_id;
  channel.platform = std::move(platform);
  channel.account_id = std::move(account_id);
  channel.app_secret = std::move(app_secret);
  return channel;
}

}  // namespace velmor_test
