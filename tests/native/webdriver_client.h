// A small WebDriver client for the shell's window tests: starts WebKitWebDriver on a free
// loopback port and a session that launches a given program with `--automation`.
#pragma once

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/process/child_process.h"

namespace korvex::shell_testing {

inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t len = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  ::close(fd);
  return ntohs(address.sin_port);
}

// All setup happens in the constructor: it spawns the driver, waits for it to answer, then creates
// a session. ok() tells whether that worked, and every public call after that builds its path from
// session_. The destructor deletes the session and then stops the driver.
class WebDriverSession {
 public:
  // Starts the driver with `environment` (inherited by the program) and a session running
  // `program` with `args`. error() says why when it failed.
  WebDriverSession(const std::string& program, const std::vector<std::string>& args, velmor::Environment environment)
      : port_(free_loopback_port()), base_("http://127.0.0.1:" + std::to_string(port_)) {
    velmor::SpawnOptions spawn;
    spawn.program = "/usr/bin/WebKitWebDriver";
    spawn.args = {"--port=" + std::to_string(port_), "--host=127.0.0.1"};
    spawn.environment = std::move(environment);
    spawn.stderr_to = velmor::ChildOutput::to_fd(2);  // the program's diagnostics end up in the test log
    auto driver = velmor::ChildProcess::spawn(spawn);
    if (!driver) {
      error_ = driver.error().joined();
      return;
    }
    driver_ = std::move(*driver);
    bool up = false;
    // Polls /status at most 200 times, each request with a 2-second timeout and a 50 ms pause
    // after each failure, so the pauses alone add up to 10 s before the driver is given up on.
    for (int attempt = 0; attempt < 200 && !up; ++attempt) {
      if (request("GET", "/status", nullptr, 2)) up = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
      error_ = "WebKitWebDriver did not start";
      return;
    }
    // Putting program and args under webkitgtk:browserOptions in alwaysMatch makes the driver
    // launch that binary with those arguments for the new session.
    nlohmann::json caps = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", args}}}}}}}};
    auto created = request("POST", "/session", caps);
    // request already unwraps the response's "value" member, so sessionId is looked for inside it.
    // When the request itself failed, last_failure_ gives the reason instead.
    if (!created || !created->contains("sessionId")) {
      error_ = "no session: " + (created ? created->dump() : last_failure_);
      return;
    }
    session_ = (*created)["sessionId"].get<std::string>();
  }

  ~WebDriverSession() {
    // The session is deleted while the driver is still running, because the DELETE request needs
    // the driver to answer it.
    if (!session_.empty()) request("DELETE", "/session/" + session_, nullptr);
    if (driver_.valid()) {
      driver_.kill();
      (void)driver_.wait();
    }
  }

  [[nodiscard]] bool ok() const { return !session_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

  // Runs `script` as an asynchronous script: its last argument is the callback.
  std::optional<nlohmann::json> execute_async(const std::string& script) {
    return request("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", nlohmann::json::array()}});
  }
  std::optional<nlohmann::json> execute(const std::string& script) {
    return request("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", nlohmann::json::array()}});
  }
  std::optional<nlohmann::json> get(const std::string& path) { return request("GET", "/session/" + session_ + path, nullptr); }
  std::optional<nlohmann::json> post(const std::string& path, const nlohmann::json& body) {
    return request("POST", "/session/" + session_ + path, body);
  }

  // Polls `script` (synchronous) until it returns a truthy value.
  std::optional<nlohmann::json> wait_for(const std::string& script, int attempts = 300) {
    for (int i = 0; i < attempts; ++i) {
      auto value = execute(script);
      // JSON null, false, 0 and "" count as not ready yet. Anything else is returned, including an
      // empty array or object. With the default 300 attempts the pauses add up to about 15 s.
      if (value && !value->is_null() && *value != false && *value != 0 && *value != "") return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  [[nodiscard]] const std::string& last_failure() const { return last_failure_; }

 private:
  // Sends a body only for POST, serialised as JSON with a Content-Type header. It returns nullopt
  // and records last_failure_ when the transfer fails, the status is not 200 or the reply is not a
  // JSON object. Otherwise it returns the reply's "value" member, or JSON null if that member is
  // missing.
  std::optional<nlohmann::json> request(const std::string& method, const std::string& path, const nlohmann::json& body,
                                        long timeout_seconds = 60) {
    CURL* curl = curl_easy_init();
    std::string url = base_ + path;
    std::string payload = body.is_null() ? std::string() : body.dump();
    std::string received;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Excluding every host from proxying keeps proxy environment variables from redirecting the
    // loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    // The method text is used as the verb for every request, so DELETE goes out as DELETE even
    // though no option for it is set.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    // The unary + turns the captureless lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
      static_cast<std::string*>(out)->append(data, size * count);
      return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status is read before curl_easy_cleanup frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
      last_failure_ = method + " " + path + ": " + curl_easy_strerror(code);
      return std::nullopt;
    }
    // Parsing without exceptions yields a discarded value on malformed JSON, and the is_object
    // check below rejects it.
    nlohmann::json parsed = nlohmann::json::parse(received, nullptr, false);
    if (status != 200 || !parsed.is_object()) {
      last_failure_ = method + " " + path + " -> " + std::to_string(status) + ": " + received;
      return std::nullopt;
    }
    return parsed.value("value", nlohmann::json());
  }

  // port_ must stay declared before base_, because base_'s initializer reads port_ and members are
  // initialised in declaration order.
  int port_;
  std::string base_;
  // Valid only when the spawn succeeded, which is what the destructor checks before killing it.
  velmor::ChildProcess driver_;
  std::string session_;
  std::string error_;
  std::string last_failure_;
};

}  // namespace korvex::shell_testing
