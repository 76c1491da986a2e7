// A console served on a free loopback port for tests, a client speaking to
// it, and stand-ins for the console's backends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "state/store.h"
#include "webui/agent_header.h"
#include "webui/server.h"

namespace korvane::webui::testing {

// The one deadline every wait in these tests uses.
inline constexpr auto deadline = std::chrono::seconds(30);

// Waits until pred() holds or the deadline passes; the last answer.
inline bool eventually(const std::function<bool()>& pred) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string header(const char* name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// Serves `server` on its own thread until destroyed.
class Running {
 public:
  explicit Running(Server& server) : server_(server) {
    auto l = ListenLoopback(0);
    EXPECT_TRUE(l.has_value()) << l.error().message();
    port_ = l->port;
    thread_ = std::thread([this, fd = l->fd] { result_ = server_.Serve(fd); });
  }
  ~Running() {
    server_.Stop();
    thread_.join();
    EXPECT_TRUE(result_.has_value()) << result_.error().message();
  }

  int port() const { return port_; }

  // One request. GET/HEAD carry no agent header unless given; other methods
  // carry the right one unless `headers` sets it.
  Answer call(const std::string& method, const std::string& path, const std::string& body = "",
              httplib::Headers headers = {}) const {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(deadline);
    cli.set_url_encode(false);  // paths are sent exactly as the tests write them
    if (method != "GET" && method != "HEAD" && !headers.count(AgentHeaderName)) {
      headers.emplace(AgentHeaderName, AgentHeaderValue);
    }
    httplib::Result res{nullptr, httplib::Error::Unknown};
    if (method == "GET") {
      res = cli.Get(path, headers);
    } else if (method == "HEAD") {
      res = cli.Head(path, headers);
    } else if (method == "POST") {
      res = cli.Post(path, headers, body, "application/json");
    } else if (method == "PUT") {
      res = cli.Put(path, headers, body, "application/json");
    } else if (method == "DELETE") {
      res = cli.Delete(path, headers, body, "application/json");
    } else if (method == "PATCH") {
      res = cli.Patch(path, headers, body, "application/json");
    } else {
      ADD_FAILURE() << "method " << method;
    }
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(res.error());
      return {};
    }
    return {res->status, res->body, res->headers};
  }
  Answer get(const std::string& path, httplib::Headers headers = {}) const {
    return call("GET", path, "", std::move(headers));
  }
  Answer post(const std::string& path, const std::string& body = "{}",
              httplib::Headers headers = {}) const {
    return call("POST", path, body, std::move(headers));
  }

 private:
  Server& server_;
  int port_ = 0;
  std::thread thread_;
  base::Status result_;
};

// Records calls to the Exit seam.
class ExitRecorder {
 public:
  std::function<void(int)> seam() {
    return [this](int code) {
      std::lock_guard lock(mu_);
      codes_.push_back(code);
    };
  }
  std::vector<int> codes() const {
    std::lock_guard lock(mu_);
    return codes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<int> codes_;
};

}  // namespace korvane::webui::testing
