#include "runner/runner.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"

namespace korvane::runner {
namespace {

using namespace std::chrono_literals;

const char* kORU =
    "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|7|P|2.3.1\r"
    "PID|1||P1\r"
    "OBR|1||S-100|||20260315143000\r"
    "OBX|1|NM|6690-2^WBC^LN||8.5|10*9/L|5.5-19.5|N|||F\r"
    "OBX|2|NM|789-8^RBC^LN||6.1|10*12/L|5.5-8.5||||F\r";

const char* kACK = "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ACK^R01|8|P|2.3.1\rMSA|AA|7\r";

// Everything the runner reported, and the log lines written meanwhile.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> results, failures;
  base::testing::LogCapture log;

  void attach(Runner& r) {
    r.OnResult = [this](const std::string& dev, const std::string& id, const std::string& status,
                        int params, int images, const std::string& note) {
      std::lock_guard lock(mu);
      results.push_back(dev + "|" + id + "|" + status + "|" + std::to_string(params) + "|" +
                        std::to_string(images) + "|" + note);
    };
    r.OnFailure = [this](const std::string& dev, const std::string& id, const std::string& note) {
      std::lock_guard lock(mu);
      failures.push_back(dev + "|" + id + "|" + note);
    };
  }
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
    runner.Driver = driver::ByName("mindray-hematology");
    runner.Client = client;
    runner.DeviceName = "BC";
    rec.attach(runner);
  }

  standins::ClinicServer server;
  std::shared_ptr<ingest::Client> client;
  Runner runner;
  Recorder rec;
};

TEST_F(RunnerTest, PostsAndRecordsTheServerStatus) {
  runner.Handle(kORU);
  ASSERT_EQ(server.ingested().size(), 1u);
  EXPECT_EQ(rec.results, (std::vector<std::string>{"BC|S-100|received|2|0|"}));
  EXPECT_TRUE(rec.failures.empty());
  EXPECT_EQ(rec.log.lines(),
            (std::vector<std::string>{
                "[BC] gönderildi: status=received request=req-1 sample=S-100 param=2 görüntü=0"}));
}

TEST_F(RunnerTest, MessagesTheDriverDoesNotReadLeaveNoTrace) {
  runner.Handle(kACK);
  runner.Handle("not hl7 at all");
  EXPECT_TRUE(rec.results.empty());
  EXPECT_TRUE(rec.failures.empty());
  EXPECT_TRUE(rec.log.lines().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RunnerTest, DryRunPostsNothing) {
  runner.DryRun = true;
  runner.Handle(kORU);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(rec.results, (std::vector<std::string>{"BC|S-100|dry|2|0|"}));
  EXPECT_EQ(rec.log.lines(), (std::vector<std::string>{"[BC] (dry) sample=S-100 param=2 görüntü=0"}));
}

TEST_F(RunnerTest, NoClientOnlyLogs) {
  runner.Client = nullptr;
  runner.Handle(kORU);
  EXPECT_EQ(rec.results, (std::vector<std::string>{"BC|S-100|dry|2|0|"}));
}

TEST_F(RunnerTest, ServerErrorIsOneFailureRecord) {
  server.script("POST", "/api/lab/ingest", standins::failWith(500, R"({"error":"db down"})"));
  runner.Handle(kORU);
  ASSERT_EQ(rec.failures.size(), 1u);
  EXPECT_EQ(rec.failures[0], "BC|S-100|gönderim hatası: ingest http 500: db down");
  EXPECT_TRUE(rec.results.empty());
  EXPECT_EQ(rec.log.lines(), (std::vector<std::string>{
                                "[BC] gönderim hatası (sample=S-100): ingest http 500: db down"}));
}

TEST_F(RunnerTest, SilentServerEndsAtThePostDeadline) {
  runner.PostTimeout = 300ms;
  server.script("POST", "/api/lab/ingest", standins::hang());
  runner.Handle(kORU);
  server.releaseHangs();
  ASSERT_EQ(rec.failures.size(), 1u);
  EXPECT_EQ(rec.failures[0].rfind("BC|S-100|gönderim hatası: ", 0), 0u) << rec.failures[0];
  EXPECT_NE(rec.failures[0].find("deadline"), std::string::npos) << rec.failures[0];
}

struct ThrowingDriver : driver::Driver {
  std::string_view Name() const override { return "boom"; }
  base::Result<std::optional<driver::Payload>> Parse(std::string_view) const override {
    throw std::runtime_error("index out of range");
  }
};

struct FailingDriver : driver::Driver {
  std::string_view Name() const override { return "bad"; }
  base::Result<std::optional<driver::Payload>> Parse(std::string_view) const override {
    return base::fail("bozuk segment");
  }
};

TEST_F(RunnerTest, DriverFaultIsSwallowed) {
  ThrowingDriver d;
  runner.Driver = &d;
  runner.Handle(kORU);
  EXPECT_EQ(rec.log.lines(), (std::vector<std::string>{
                          "[BC] işleme paniği yutuldu: index out of range"}));
  EXPECT_TRUE(rec.results.empty());
  EXPECT_TRUE(rec.failures.empty());
}

TEST_F(RunnerTest, ParseErrorIsAFailureWithoutSample) {
  FailingDriver d;
  runner.Driver = &d;
  runner.Handle(kORU);
  EXPECT_EQ(rec.failures, (std::vector<std::string>{"BC||parse hatası: bozuk segment"}));
  EXPECT_EQ(rec.log.lines(), (std::vector<std::string>{"[BC] parse hatası: bozuk segment"}));
}

}  // namespace
}  // namespace korvane::runner
