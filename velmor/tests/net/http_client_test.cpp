/*
 * Exercises the velmor HTTP client against a local LoopbackServer whose handler returns a canned
 * response or never answers. Each test starts a server, builds a client with build_http_client
 * (given a time limit) or build_download_client, and sends requests. It then checks both sides:
 * the response or the error text from error().joined(), and what the server recorded through
 * requests() and connections(). Together the tests cover status phrases, header validation,
 * time-outs, proxy bypass, redirects, streamed bodies and cancellation.
 */
#include "velmor/net/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "support/loopback_server.h"

namespace velmor {
namespace {

using velmor_test::CannedResponse;
using velmor_test::LoopbackServer;
using velmor_test::SeenRequest;

std::string url(const LoopbackServer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

// Only url is set here, so every other field keeps its HttpRequest default; tests change headers,
// follow_redirects or cancel afterwards.
HttpRequest request_for(std::string target) {
  HttpRequest request;
  request.url = std::move(target);
  return request;
}

TEST(HttpClientTest, StatusDisplayUsesStandardPhrases) {
  const std::pair<long, std::string> cases[] = {
      {200, "200 OK"}, {404, "404 Not Found"}, {401, "401 Unauthorized"}, {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"}, {299, "299 <unknown status code>"},
  };
  // Codes without a known phrase, such as 299 or 599, are expected to show "<unknown status code>"
  // instead of a phrase for their class.
  for (const auto& [code, text] : cases) EXPECT_EQ(status_display(code), text);
}

TEST(HttpClientTest, GetReturnsStatusHeadersAndBody) {
  // The handler ignores both of its arguments and answers every request with a 418, a 15-byte body
  // and no extra headers.
  LoopbackServer server([](int, const SeenRequest&) { return std::optional<CannedResponse>(CannedResponse{418, "short and stout", {}}); });
  auto client = build_http_client(std::chrono::seconds(5));
  ASSERT_TRUE(client);
  auto response = client->get([&] { auto r = request_for(url(server, "/pot")); r.headers = {{"X-Probe", "1"}}; return r; }());
  ASSERT_TRUE(response) << response.error().joined();
  EXPECT_EQ(response->status, 418);
  EXPECT_EQ(response->reason, "I'm a teapot");
  EXPECT_EQ(response->body, "short and stout");
  // "15" is the length of "short and stout"; lookup uses a lowercase name, and the server also
  // reports the sent X-Probe under "x-probe".
  EXPECT_EQ(response->header("content-length"), "15");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/pot");
  EXPECT_EQ(server.requests()[0].headers.at("x-probe"), "1");
}

// A header value with a line break could add request lines of its own: nothing is sent.
TEST(HttpClientTest, HeaderValuesWithControlCharactersAreRefused) {
  LoopbackServer server(LoopbackServer::always(200));
  auto client = build_http_client(std::chrono::seconds(5));
  ASSERT_TRUE(client);
  const std::pair<std::string, bool> cases[] = {
      {"Bearer tok\r\nX-Injected: 1", false}, {"Bearer tok\n", false}, {std::string("a\0b", 3), false},
      {"a\x7f", false}, {"a\tb", true}, {"caf\xC3\xA9", true},
  };
  // sent counts the accepted values, and comparing it with the server's log after each case shows
  // that a refused value never produced a request.
  std::size_t sent = 0;
  // Tab and UTF-8 bytes pass; CR, LF, NUL and DEL are refused.
  for (const auto& [value, accepted] : cases) {
    HttpRequest request = request_for(url(server, "/h"));
    request.headers = {{"Authorization", value}};
    auto response = client->get(request);
    EXPECT_EQ(response.has_value(), accepted) << value;
    if (accepted) ++sent;
    else EXPECT_EQ(response.error().joined(), "builder error: invalid header value");
    EXPECT_EQ(server.requests().size(), sent) << value;
  }
}

// The limit is long enough that a loaded machine still reaches the connected, waiting state
// before it runs out; a shorter one can expire while curl is still setting up the transfer,
// and curl then words the same time-out as a failed name resolution.
TEST(HttpClientTest, HangingServerEndsWithTheClientTimeout) {
  LoopbackServer server(LoopbackServer::never_answer());
  auto client = build_http_client(std::chrono::seconds(3));
  ASSERT_TRUE(client);
  // The server accepts but never replies, so only the 3-second client limit can end this request.
  auto response = client->get(request_for(url(server, "/_health")));
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().joined().find("timed out"), std::string::npos) << response.error().joined();
}

// Every proxy variable points at a listener; requests still go straight to the server.
TEST(HttpClientTest, ProxyEnvironmentIsIgnored) {
  LoopbackServer proxy(LoopbackServer::never_answer());
  LoopbackServer server(LoopbackServer::always(204));
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const char* names[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"};
  std::optional<std::string> saved_no_proxy;
  // NO_PROXY is saved and both spellings are cleared, so no exclusion list could explain a direct
  // connection; only the uppercase one is restored.
  if (const char* value = std::getenv("NO_PROXY")) saved_no_proxy = value;
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  for (const char* name : names) ::setenv(name, proxy_url.c_str(), 1);

  auto client = build_http_client(std::chrono::seconds(2));
  auto download = build_download_client();
  ASSERT_TRUE(client && download);
  auto first = client->get(request_for(url(server, "/a")));
  auto second = download->get(request_for(url(server, "/b")));

  // The variables are removed before any ASSERT can return early, so later tests do not inherit
  // proxy settings.
  for (const char* name : names) ::unsetenv(name);
  if (saved_no_proxy) ::setenv("NO_PROXY", saved_no_proxy->c_str(), 1);
  ASSERT_TRUE(first) << first.error().joined();
  ASSERT_TRUE(second) << second.error().joined();
  EXPECT_EQ(first->status, 204);
  EXPECT_EQ(server.requests().size(), 2u);
  // Zero connections on the proxy listener shows that neither client went through it.
  EXPECT_EQ(proxy.connections(), 0);
}

TEST(HttpClientTest, RedirectsFollowedOnlyWhenAsked) {
  LoopbackServer target(LoopbackServer::always(200));
  const std::string location = url(target, "/landed");
  // location is captured by reference and must outlive every request the server answers.
  LoopbackServer server([&](int, const SeenRequest&) {
    return std::optional<CannedResponse>(CannedResponse{302, "", {{"Location", location}}});
  });
  auto client = build_http_client(std::chrono::seconds(2));
  HttpRequest request = request_for(url(server, "/moved"));
  request.follow_redirects = false;
  // With redirects off, the 302 comes back as the result and the target sees nothing.
  auto stayed = client->get(request);
  ASSERT_TRUE(stayed);
  EXPECT_EQ(stayed->status, 302);
  EXPECT_EQ(target.requests().size(), 0u);

  request.follow_redirects = true;
  auto followed = client->get(request);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(target.requests().size(), 1u);
}

TEST(HttpClientTest, StreamedHeadCanStopTheTransfer) {
  LoopbackServer server([](int, const SeenRequest&) {
    return std::optional<CannedResponse>(CannedResponse{200, std::string(100000, 'b'), {}});
  });
  auto client = build_download_client();
  long seen_status = 0;
  std::size_t chunk_bytes = 0;
  // A head callback that returns false stops the transfer after the headers, yet the call still
  // succeeds with no body chunk delivered.
  auto head = client->get_streamed(
      request_for(url(server, "/big")), [&](const HttpResponse& r) { seen_status = r.status; return false; },
      [&](std::string_view chunk) { chunk_bytes += chunk.size(); return true; });
  ASSERT_TRUE(head) << head.error().joined();
  EXPECT_EQ(seen_status, 200);
  EXPECT_EQ(chunk_bytes, 0u);

  std::string body;
  // With both callbacks returning true, every one of the 100000 bytes reaches the chunk callback,
  // spread over however many chunks arrive.
  auto full = client->get_streamed(
      request_for(url(server, "/big")), [](const HttpResponse&) { return true; },
      [&](std::string_view chunk) { body.append(chunk); return true; });
  ASSERT_TRUE(full);
  EXPECT_EQ(body.size(), 100000u);

  // A chunk callback that returns false makes the whole call fail.
  auto aborted = client->get_streamed(
      request_for(url(server, "/big")), [](const HttpResponse&) { return true; }, [](std::string_view) { return false; });
  EXPECT_FALSE(aborted);
}

TEST(HttpClientTest, CancelledTokenAbortsARequest) {
  LoopbackServer server(LoopbackServer::never_answer());
  auto client = build_download_client();
  CancelToken cancel;
  std::thread canceller([&] {
    while (server.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cancel.cancel();
  });
  HttpRequest request = request_for(url(server, "/slow"));
  // The client holds only a pointer, so the token must outlive the call.
  request.cancel = &cancel;
  auto response = client->get(request);
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().joined(), "request cancelled");
}

}  // namespace
}  // namespace velmor
