// How the web view reaches a gateway.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

struct OpenclawEndpoint {
  std::string base_url;  // "http://127.0.0.1:<port>"
  std::string ws_url;    // "ws://127.0.0.1:<port>"
  std::string token;     // the gateway's access token
  std::string version;   // runtime version; empty for a gateway found by the live probe

  bool operator==(const OpenclawEndpoint&) const = default;
};

// The endpoint of a gateway listening on 127.0.0.1:<port>.
inline OpenclawEndpoint endpoint_for_port(std::uint16_t port, std::string token, std::string version) {
  const std::string p = std::to_string(port);
  return {"http://127.0.0.1:" + p, "ws://127.0.0.1:" + p, std::move(token), std::move(version)};
}

}  // namespace velmor
