// A fake enterprise platform on 127.0.0.1 for tests: serves a route table that the
// test sets, and logs every request it sees. See fake_platform.py for the route keys.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace velmor_test {

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }

  // Replaces the whole route table (a JSON array of route objects).
  void set_routes(const nlohmann::json& routes_array);
  // Appends one route; a later route wins over an earlier one on the same path and method.
  void add_route(const nlohmann::json& route);
  // Every request seen so far, oldest first:
  // {"method", "path", "query", "headers": {lower-case name: value}}.
  std::vector<nlohmann::json> requests() const;
  void clear_requests();

 private:
  void write_routes() const;

  TempDir dir_;  // the route table and the request log
  nlohmann::json routes_ = nlohmann::json::array();
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace velmor_test
