// The console against clients that misbehave: oversized or endless heads
// and bodies, floods of slow connections, requests without a length, and
// a thread that cannot be started. Raw sockets, so the tests control every
// byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/testing/log_capture.h"
#include "config/config.h"
#include "supervisor/supervisor.h"
#include "webui/server.h"
#include "webui/test_support.h"

namespace korvane::webui {
namespace {

namespace fs = std::filesystem;
using testing::Running;

// One client connection speaking raw bytes.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{std::chrono::seconds(testing::deadline).count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view s) {
    return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }

  // Everything the server sends until it closes the connection.
  std::string readToEnd() {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
      got.append(buf, static_cast<size_t>(n));
    return got;
  }

  // One answer with a Content-Length body; bytes of the next answer stay
  // for the next call.
  std::string readAnswer() {
    char buf[4096];
    for (;;) {
      auto end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = pending_.find("Content-Length: ");
        size_t len = cl == std::string::npos || cl > end ? 0 : std::stoul(pending_.substr(cl + 16));
        if (pending_.size() >= end + 4 + len) {
          std::string answer = pending_.substr(0, end + 4 + len);
          pending_.erase(0, end + 4 + len);
          return answer;
        }
      }
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::exchange(pending_, {});
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

class ConsoleLimits : public ::testing::Test {
 protected:
  ConsoleLimits() { server.Store = std::make_shared<state::Store>("0.3.32", false); }
  Server server;
};

constexpr const char* kAgent = "X-Korvane-Agent: ";

std::string agentLine() {
  return std::string(kAgent) + AgentHeaderValue + "\r\n";
}

TEST_F(ConsoleLimits, OversizedOrRefusedBodiesAreNotRead) {
  Running run(server);
  struct Case {
    const char* name;
    std::string head;
    const char* status;
    const char* body;
  };
  const Case cases[] = {
      {"1 GiB body",
       "POST /api/config HTTP/1.1\r\nHost: localhost\r\n" + agentLine() +
           "Content-Length: 1073741824\r\n\r\n",
       "HTTP/1.1 413", "request body too large\n"},
      {"refused request with a large body",
       "POST /api/config HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1073741824\r\n\r\n",
       "HTTP/1.1 403", "missing agent header\n"},
      {"chunked body",
       "POST /api/config HTTP/1.1\r\nHost: localhost\r\n" + agentLine() +
           "Transfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 501", "not implemented\n"},
      {"two lengths",
       "POST /api/status HTTP/1.1\r\nHost: localhost\r\n" + agentLine() +
           "Content-Length: 2\r\nContent-Length: 3\r\n\r\n",
       "HTTP/1.1 400", "bad request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient cli(run.port());
    ASSERT_TRUE(cli.connected());
    ASSERT_TRUE(cli.send(c.head));
    // No body follows: the answer and the end of the connection come at
    // once, without the server waiting for the announced bytes.
    std::string got = cli.readToEnd();
    EXPECT_TRUE(got.starts_with(c.status)) << got;
    EXPECT_TRUE(got.ends_with(std::string("\r\n\r\n") + c.body)) << got;
    EXPECT_NE(got.find("Connection: close"), std::string::npos) << got;
  }
}

TEST_F(ConsoleLimits, OversizedHeadsAreRefused) {
  Running run(server);
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"endless header line", "GET /api/status HTTP/1.1\r\nX-A: " + std::string(64 * 1024, 'a'),
       "HTTP/1.1 431"},
      {"header block too large",
       [] {
         std::string s = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n";
         for (int i = 0; i < 90; ++i)
           s += "X-Filler-" + std::to_string(i) + ": " + std::string(400, 'b') + "\r\n";
         return s + "\r\n";
       }(),
       "HTTP/1.1 431"},
      {"two Host headers",
       "GET /api/status HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 400"},
      {"Host with junk after the port",
       "GET /api/status HTTP/1.1\r\nHost: localhost:5199@evil\r\n\r\n", "HTTP/1.1 403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient cli(run.port());
    ASSERT_TRUE(cli.connected());
    cli.send(c.bytes);
    std::string got = cli.readToEnd();
    EXPECT_TRUE(got.starts_with(c.status)) << got.substr(0, 200);
  }
}

TEST_F(ConsoleLimits, RequestsWithoutLengthOrWithOtherMethodsAreRouted) {
  Running run(server);
  struct Case {
    const char* request;
    const char* status;
  };
  const Case cases[] = {
      // Scripts post without a body (curl -X POST) and so without a length.
      {"POST /api/status HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 200"},
      {"PROPFIND /nowhere HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 404"},
      {"PROPFIND /api/config HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 503"},  // no controller
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient cli(run.port());
    ASSERT_TRUE(cli.connected());
    ASSERT_TRUE(cli.send(std::string(c.request) + agentLine() + "\r\n"));
    std::string got = cli.readAnswer();
    EXPECT_TRUE(got.starts_with(c.status)) << got;
  }
  // Keep-alive carries several requests, pipelined ones included.
  RawClient cli(run.port());
  const std::string get = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ASSERT_TRUE(cli.send(get + get));
  EXPECT_TRUE(cli.readAnswer().starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(cli.readAnswer().starts_with("HTTP/1.1 200"));
}

TEST_F(ConsoleLimits, ConfigSaveRefusesWhatTheAgentMustNotUse) {
  auto dir = fs::temp_directory_path() / ("webui-refuse-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  server.Ctrl =
      supervisor::New((dir / "config.json").string(), config::Config{}, server.Store, true);
  {
    Running run(server);
    struct Case {
      const char* name;
      std::string body;
      const char* error;  // contained in the answer's "error"
    };
    const Case cases[] = {
        {"nested document", std::string(100000, '['), "JSON çok derin"},
        {"address without scheme", R"({"server_url": "lab.example.com", "api_key": "k"})",
         "kabul edilmedi"},
        {"plain http to another machine", R"({"server_url": "http://10.0.0.2", "api_key": "k"})",
         "kabul edilmedi"},
        {"device port past the range", R"({"devices": [{"name": "BC-30", "port": 70000}]})",
         "port 70000 geçersiz"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto a = run.post("/api/config", c.body);
      ASSERT_EQ(a.status, 200);
      EXPECT_EQ(a.json()["ok"], false);
      EXPECT_NE(a.json()["error"].get<std::string>().find(c.error), std::string::npos) << a.body;
    }
    EXPECT_FALSE(fs::exists(dir / "config.json"));
  }
  server.Ctrl.reset();
  fs::remove_all(dir);
}

TEST_F(ConsoleLimits, TricklingClientsDoNotLockThePageOut) {
  Running run(server);
  // More slow clients than the console keeps connections, each sending a
  // header line now and then but never the end of its head.
  constexpr int slow = 400;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < slow; ++i) {
    clients.push_back(std::make_unique<RawClient>(run.port()));
    clients.back()->send("GET /api/status HTTP/1.1\r\nHost: localhost\r\n");
  }
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    for (int round = 0; !stop && round < 20; ++round) {
      for (auto& c : clients)
        c->send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(run.get("/api/status").status, 200);
  stop = true;
  trickle.join();
  // The head's time limit counts from its first byte, not between lines:
  // every slow client is told off and dropped.
  for (auto& c : clients) {
    std::string got = c->readToEnd();
    EXPECT_TRUE(got.empty() || got.starts_with("HTTP/1.1 400")) << got;
  }
}

TEST_F(ConsoleLimits, ThreadThatCannotStartRefusesOnlyThatRequest) {
  base::testing::LogCapture log;
  std::atomic<int> calls = 0;
  server.StartThread = [&](std::function<void()> fn) {
    if (calls++ == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(fn)).detach();
  };
  Running run(server);
  EXPECT_EQ(run.get("/api/status").status, 503);
  EXPECT_TRUE(log.waitFor("web UI: istek için iş parçacığı açılamadı", 1,
                          std::chrono::seconds(testing::deadline)));
  EXPECT_EQ(run.get("/api/status").status, 200);
}

}  // namespace
}  // namespace korvane::webui
