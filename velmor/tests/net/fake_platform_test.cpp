// The fake platform is a fixture other tests lean on: check that it serves routes,
// honours Range, and logs requests, using plain libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"

namespace {

// status stays 0 when no response arrives, and code keeps curl's own transfer result apart from
// it, so a transfer that broke off can still be checked by its partial body.
struct Reply {
  long status = 0;
  std::string body;
  CURLcode code = CURLE_OK;
};

// This is the libcurl write callback: returning size * n tells curl that every byte was taken, and
// any smaller count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Reply fetch(const std::string& url, const char* range = nullptr) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // "*" exempts every host from proxying, so proxy environment variables cannot turn these
  // requests away from the local fake.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  // A range of "4-" makes curl send "Range: bytes=4-", which the request log is checked for
  // further down.
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

TEST(FakePlatform, ServesRoutesRangesAndLogsRequests) {
  velmor_test::FakePlatform platform;
  platform.set_routes(nlohmann::json::array({
      {{"path", "/a"}, {"body_json", {{"ok", true}}}},
      {{"path", "/blob"}, {"body", "0123456789"}, {"range", true}},
      {{"path", "/cut"}, {"body", "0123456789"}, {"cut_after", 4}},
  }));
  auto a = fetch(platform.base_url() + "/a?x=1");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"ok": true})");
  // Bytes from offset 4 of "0123456789" are "456789", answered as a partial 206.
  auto part = fetch(platform.base_url() + "/blob", "4-");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "456789");
  EXPECT_EQ(fetch(platform.base_url() + "/missing").status, 404);
  // The route sets cut_after to 4, and the test expects curl to report an error while the body
  // still holds the first four bytes.
  auto cut = fetch(platform.base_url() + "/cut");
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body, "0123");

  auto log = platform.requests();
  // All four fetches are logged in order, including the one answered with 404.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["path"], "/a");
  EXPECT_EQ(log[0]["query"], "x=1");
  EXPECT_EQ(log[1]["headers"]["range"], "bytes=4-");
}
