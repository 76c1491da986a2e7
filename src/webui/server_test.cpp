#include "webui/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "config/config.h"
#include "supervisor/supervisor.h"
#include "webui/test_support.h"

namespace korvane::webui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Running;

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { server.Store = std::make_shared<state::Store>("0.3.32", false); }
  Server server;
};

TEST_F(ConsoleTest, GuardOverHTTP) {
  Running run(server);
  const std::string port = std::to_string(run.port());
  struct Case {
    const char* name;
    const char* method;
    httplib::Headers headers;
    int status;
    const char* body;  // expected plain body, or nullptr for a routed answer
  };
  const Case cases[] = {
      {"LAN host GET", "GET", {{"Host", "192.168.1.5:5199"}}, 403, "forbidden host\n"},
      {"made-up name GET", "GET", {{"Host", "clinic-pc"}}, 403, "forbidden host\n"},
      {"LAN host POST with header",
       "POST",
       {{"Host", "192.168.1.5:5199"}, {AgentHeaderName, AgentHeaderValue}},
       403,
       "forbidden host\n"},
      {"POST without agent header", "POST", {{AgentHeaderName, ""}}, 403, "missing agent header\n"},
      {"POST other agent value", "POST", {{AgentHeaderName, "x"}}, 403, "missing agent header\n"},
      {"POST foreign origin with header",
       "POST",
       {{"Origin", "http://192.168.1.5:5199"}},
       403,
       "forbidden origin\n"},
      {"localhost GET", "GET", {{"Host", "localhost:" + port}}, 200, nullptr},
      {"127.0.0.1 GET", "GET", {{"Host", "127.0.0.1:" + port}}, 200, nullptr},
      {"[::1] GET", "GET", {{"Host", "[::1]:" + port}}, 200, nullptr},
      {"GET without agent header", "GET", {}, 200, nullptr},
      {"localhost POST same origin",
       "POST",
       {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
       200,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool post = std::string(c.method) == "POST";
    auto a = run.call(c.method, post ? "/api/logs" : "/api/status", "{}", c.headers);
    EXPECT_EQ(a.status, c.status);
    if (c.body) {
      EXPECT_EQ(a.body, c.body);
      EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  // The header "missing" is an empty value above; a request that lacks it
  // entirely is refused the same way.
  httplib::Client cli("127.0.0.1", run.port());
  auto res = cli.Post("/api/logs", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "missing agent header\n");
}

TEST_F(ConsoleTest, NoAnswerMayBeFramed) {
  Running run(server);
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"page", "GET", "/", {}, 200},
      {"page by HEAD", "HEAD", "/", {}, 200},
      {"status", "GET", "/api/status", {}, 200},
      {"logo", "GET", "/logo.png", {}, 200},
      {"not found", "GET", "/abcdef", {}, 404},
      {"forbidden host", "GET", "/", {{"Host", "192.168.1.5:5199"}}, 403},
      {"missing agent header", "POST", "/api/shutdown", {{AgentHeaderName, ""}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = run.call(c.method, c.path, "", c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("X-Frame-Options"), "DENY");
    const std::string csp = a.header("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    // Scripts and styles only by the digests of the page's own.
    EXPECT_NE(csp.find("script-src 'sha256-"), std::string::npos) << csp;
    EXPECT_NE(csp.find("style-src 'sha256-"), std::string::npos) << csp;
    EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
  }
}

TEST_F(ConsoleTest, UnknownPathsAndWrongMethods) {
  Running run(server);
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/abcdef", 404, "404 page not found\n"},
      {"POST", "/abc/def", 404, "404 page not found\n"},
      {"GET", "/api/statu", 404, "404 page not found\n"},
      {"GET", "/api/status/", 404, "404 page not found\n"},
      {"PUT", "/api/config", 503, "controller yok\n"},
      {"GET", "/api/shutdown", 405, "method not allowed\n"},
      {"PUT", "/api/service", 405, "method not allowed\n"},
      {"GET", "/api/npcap/download", 405, "method not allowed\n"},
      {"GET", "/api/npcap/install", 405, "method not allowed\n"},
      {"GET", "/api/ministry/check", 405, "POST bekleniyor\n"},
      {"GET", "/api/validate", 400, "bad request\n"},
      {"GET", "/api/control", 400, "bad request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto a = run.call(c.method, c.path);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(ConsoleTest, PageAndLogo) {
  Running run(server);
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto page = run.call(method, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("korvane Lab Agent"), std::string::npos);
    // The page's requests carry the value the guard wants.
    EXPECT_NE(page.body.find(std::string("\"") + AgentHeaderValue + "\""), std::string::npos);
  }
  auto logo = run.get("/logo.png");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  EXPECT_EQ(logo.header("Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(logo.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(ConsoleTest, StatusMarksConsoleActivity) {
  Running run(server);
  server.Store->ReplaceDevices({{"BC-5000", "mindray-hematology", "10.0.0.5", 5100, "lis"}});
  EXPECT_FALSE(server.Store->UIActiveWithin(std::chrono::minutes(2)));
  auto a = run.get("/api/status");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(a.body.back(), '\n');
  EXPECT_TRUE(server.Store->UIActiveWithin(std::chrono::minutes(2)));
  auto j = a.json();
  EXPECT_EQ(j["version"], "0.3.32");
  EXPECT_EQ(j["npcap"], false);
  ASSERT_EQ(j["devices"].size(), 1u);
  EXPECT_EQ(j["devices"][0]["name"], "BC-5000");
  EXPECT_EQ(j["devices"][0]["port"], 5100);
}

TEST_F(ConsoleTest, LimitParameter) {
  for (int i = 1; i <= 250; ++i)
    server.Store->Write("satır " + std::to_string(i) + "\n");
  for (int i = 1; i <= 120; ++i)
    server.Store->RecordResult("BC", std::to_string(i), "matched", 1, 0, "");
  Running run(server);
  struct Case {
    const char* query;
    size_t logs;
    size_t messages;
  };
  const Case cases[] = {
      {"", 200, 100},
      {"?limit=0", 200, 100},
      {"?limit=abc", 200, 100},
      {"?limit=-3", 200, 100},
      {"?limit=5", 5, 5},
      {"?limit=%2B5", 5, 5},
      {"?limit=+5", 200, 100},  // "+" in a query is a space
      {"?limit=5x", 200, 100},
      {"?limit=1000", 250, 120},
      {"?limit=99999999999", 200, 100},
      {"?limit=7&limit=2", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto logs = run.get(std::string("/api/logs") + c.query).json();
    ASSERT_EQ(logs.size(), c.logs);
    // The newest lines, oldest first.
    EXPECT_EQ(logs.back()["text"], "satır 250");
    EXPECT_EQ(logs.front()["text"], "satır " + std::to_string(250 - c.logs + 1));
    auto msgs = run.get(std::string("/api/messages") + c.query).json();
    ASSERT_EQ(msgs.size(), c.messages);
    EXPECT_EQ(msgs.back()["sample_id"], "120");
  }
}

TEST_F(ConsoleTest, JSONEscapesHTMLCharacters) {
  server.Store->Write("<script>alert(1)</script> & co\n");
  Running run(server);
  auto a = run.get("/api/logs");
  EXPECT_EQ(a.body.find('<'), std::string::npos);
  EXPECT_EQ(a.body.find('&'), std::string::npos);
  EXPECT_NE(a.body.find("\\u003cscript\\u003e"), std::string::npos);
  EXPECT_NE(a.body.find("\\u0026 co"), std::string::npos);
  EXPECT_EQ(a.json()[0]["text"], "<script>alert(1)</script> & co");
}

class LogDownloadTest : public ConsoleTest {
 protected:
  LogDownloadTest() {
    root = fs::temp_directory_path() /
           ("webui-log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "work");
    fs::create_directories(root / "exe");
    server.LogDirs = {(root / "work").string(), (root / "exe").string()};
  }
  ~LogDownloadTest() override { fs::remove_all(root); }
  void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path root;
};

TEST_F(LogDownloadTest, FallsBackToTheLinesInMemory) {
  server.Store->Write("2026/03/01 14:05:09 ilk satır\n");
  server.Store->Write("2026/03/01 14:05:10 ikinci satır\n");
  Running run(server);
  auto a = run.get("/api/logs/download");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(a.header("Content-Disposition"), "attachment; filename=\"agent-son-kayitlar.log\"");
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  2026/03/01 14:05:09 ilk satır
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  2026/03/01 14:05:10 ikinci satır
)");
  EXPECT_TRUE(std::regex_match(a.body, line)) << a.body;
}

TEST_F(LogDownloadTest, FirstExistingFileWins) {
  struct Case {
    const char* name;
    bool workFile, workDir, exeFile;
    const char* body;
  };
  const Case cases[] = {
      {"working directory first", true, false, true, "work log\n"},
      {"beside the executable", false, false, true, "exe log\n"},
      {"a directory is skipped", false, true, true, "exe log\n"},
  };
  Running run(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "work" / "agent.log");
    fs::remove_all(root / "exe" / "agent.log");
    if (c.workFile) writeFile(root / "work" / "agent.log", "work log\n");
    if (c.workDir) fs::create_directory(root / "work" / "agent.log");
    if (c.exeFile) writeFile(root / "exe" / "agent.log", "exe log\n");
    auto a = run.get("/api/logs/download");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Disposition"), "attachment; filename=\"agent.log\"");
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(LogDownloadTest, LargeFileArrivesWhole) {
  std::string big;
  for (int i = 0; i < 40000; ++i)
    big += "2026/03/01 14:05:09 satır " + std::to_string(i) + "\n";
  writeFile(root / "exe" / "agent.log", big);
  Running run(server);
  EXPECT_EQ(run.get("/api/logs/download").body, big);
}

TEST_F(ConsoleTest, AbsentBackends) {
  Running run(server);
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* answer;  // JSON, or the plain text
  };
  const Case cases[] = {
      {"GET", "/api/interfaces", "", 200, R"({"available": false})"},
      {"GET", "/api/server-devices", "", 200, R"({"ok": false, "error": "controller yok"})"},
      {"GET", "/api/config", "", 503, "controller yok\n"},
      {"POST", "/api/config", "{}", 503, "controller yok\n"},
      {"POST", "/api/validate", "{}", 400, "bad request\n"},
      {"POST", "/api/control", R"({"action":"start"})", 400, "bad request\n"},
      {"GET", "/api/service", "", 200, R"({"supported": false, "installed": false})"},
      {"POST", "/api/service", R"({"action":"install"})", 200,
       R"({"ok": false, "error": "controller yok"})"},
      {"GET", "/api/discover", "", 200, R"({"scanning": false, "sniff_available": false})"},
      {"POST", "/api/discover/scan", R"({"ports":[5100]})", 400, "bad request\n"},
      {"POST", "/api/discover/passive", R"({"action":"start"})", 400, "bad request\n"},
      {"GET", "/api/update", "", 200, R"({"current": "", "available": false})"},
      {"POST", "/api/update/check", "{}", 400, "bad request\n"},
      {"POST", "/api/update/apply", "{}", 400, "bad request\n"},
      {"POST", "/api/update/auto", R"({"value":true})", 400, "bad request\n"},
      {"GET", "/api/parslab", "", 200, R"({"available": false})"},
      {"POST", "/api/parslab/config", R"({"enabled":true})", 400, "bad request\n"},
      {"POST", "/api/parslab/credentials", "{}", 400, "bad request\n"},
      {"DELETE", "/api/parslab/credentials", "", 400, "bad request\n"},
      {"POST", "/api/parslab/test", "{}", 400, "bad request\n"},
      {"GET", "/api/ministry", "", 200, R"({"available": false})"},
      {"POST", "/api/ministry/check", "{}", 200, R"({"available": false})"},
      {"POST", "/api/npcap/download", "", 200,
       R"({"ok": false, "error": "indirme desteklenmiyor", "url": "https://npcap.com/dist/npcap-1.79.exe"})"},
      {"POST", "/api/npcap/install", "", 200,
       R"({"ok": false, "error": "indirme desteklenmiyor", "url": "https://npcap.com/dist/npcap-1.79.exe"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto a = run.call(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(a.json(), json::parse(c.answer)) << a.body;
    } else {
      EXPECT_EQ(a.body, c.answer);
    }
  }
}

TEST_F(ConsoleTest, NpcapStatusRefreshesTheStore) {
  server.Interactive = [] { return true; };
  server.Store->SetNpcap(true);
  Running run(server);
  auto j = run.get("/api/npcap").json();
  EXPECT_EQ(j["supported"], true);
  EXPECT_EQ(j["interactive"], true);
  EXPECT_EQ(j["url"], NpcapURL);
  EXPECT_EQ(server.Store->Snapshot().Npcap, j["installed"].get<bool>());
}

TEST(InteractiveSession, FollowsSessionName) {
  const char* saved = std::getenv("SESSIONNAME");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    bool interactive;
  };
  const Case cases[] = {
      {nullptr, false},    {"", false},       {"Services", false},
      {"services", false}, {"Console", true}, {"RDP-Tcp#3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv("SESSIONNAME", c.value, 1);
    } else {
      ::unsetenv("SESSIONNAME");
    }
    EXPECT_EQ(InteractiveSession(), c.interactive);
  }
  if (saved) {
    ::setenv("SESSIONNAME", keep.c_str(), 1);
  } else {
    ::unsetenv("SESSIONNAME");
  }
}

TEST_F(ConsoleTest, ShutdownAnswersThenExits) {
  testing::ExitRecorder exits;
  server.Exit = exits.seam();
  Running run(server);
  auto a = run.post("/api/shutdown");
  EXPECT_EQ(a.json(), json::parse(R"({"ok": true})"));
  ASSERT_TRUE(testing::eventually([&] { return !exits.codes().empty(); }));
  EXPECT_EQ(exits.codes(), std::vector<int>{0});
}

TEST_F(ConsoleTest, StopBeforeServeReturnsAtOnce) {
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  server.Stop();
  EXPECT_TRUE(server.Serve(l->fd).has_value());
}

TEST_F(ConsoleTest, ServeRefusesASocketThatDoesNotListen) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  auto st = server.Serve(fd);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("dinlemiyor"), std::string::npos);
}

}  // namespace
}  // namespace korvane::webui

namespace korvane::webui {
namespace {

namespace fs = std::filesystem;

TEST_F(ConsoleTest, ServeReturnsTheListenersFailure) {
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  base::Status result;
  std::thread serving([&] { result = server.Serve(l->fd); });
  // The listener fails under the server (no Stop): Serve ends with an error.
  ASSERT_TRUE(testing::eventually([&] {
    httplib::Client cli("127.0.0.1", l->port);
    return static_cast<bool>(cli.Get("/api/status"));
  }));
  ::shutdown(l->fd, SHUT_RDWR);
  serving.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("accept: ")) << result.error().message();
}

// A fetcher manager whose connection test waits until released.
struct SlowParslab : ParslabConsole {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  std::string StatusJSON() override { return "{}"; }
  config::WorkerConfig Config() override { return {}; }
  base::Status SaveCredentials(const std::string&, const std::string&) override {
    return base::ok();
  }
  base::Status DeleteCredentials() override { return base::ok(); }
  ParslabTestResult Test(const base::Context&) override {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, testing::deadline, [&] { return released; });
    return {true, 3, "{}", "", ""};
  }
};

TEST_F(ConsoleTest, HeldRequestsDoNotDelayOthers) {
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  auto cfgDir = fs::temp_directory_path() / ("webui-held-" + std::to_string(::getpid()));
  fs::create_directories(cfgDir);
  server.Ctrl =
      supervisor::New((cfgDir / "config.json").string(), config::Config{}, server.Store, true);
  auto slow = std::make_shared<SlowParslab>();
  server.Parslab = slow;
  Running run(server);
  std::vector<std::thread> held;
  for (int i = 0; i < 12; ++i) {
    held.emplace_back([&] { EXPECT_EQ(run.post("/api/parslab/test").json()["ok"], true); });
  }
  {
    std::unique_lock lock(slow->mu);
    ASSERT_TRUE(slow->cv.wait_for(lock, testing::deadline, [&] { return slow->entered; }));
  }
  // Twelve tests are held open; the status view still answers.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(run.get("/api/status").status, 200);
  {
    std::lock_guard lock(slow->mu);
    slow->released = true;
  }
  slow->cv.notify_all();
  for (auto& t : held)
    t.join();
  server.Ctrl.reset();
  fs::remove_all(cfgDir);
}

TEST_F(ConsoleTest, SilentClientsAreDropped) {
  Running run(server);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(run.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char partial[] = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n";
  ASSERT_GT(::send(fd, partial, sizeof partial - 1, 0), 0);
  // The headers never end: the server stops waiting for them and refuses
  // the request.
  timeval tv{std::chrono::seconds(testing::deadline).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buf[256];
  ssize_t n;
  while (got.find("\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << got;
  ::close(fd);
}

}  // namespace
}  // namespace korvane::webui
