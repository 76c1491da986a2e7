#include "webui/page_browser_fixture.h"

#include <fstream>

namespace korvane::webui::testing {

namespace fs = std::filesystem;
using nlohmann::json;

std::unique_ptr<cdp::Browser> ConsolePageTest::browser_;
std::string ConsolePageTest::profile_;

void ConsolePageTest::SetUpTestSuite() {
  profile_ = cdp::testing::scratchDir("console-page");
  auto b = cdp::Browser::Launch(cdp::testing::waitCtx(), cdp::testing::testLaunchOptions(profile_));
  ASSERT_TRUE(b) << b.error().message();
  browser_ = std::move(*b);
}

void ConsolePageTest::TearDownTestSuite() {
  if (browser_) browser_->close();
  browser_.reset();
  std::error_code ec;
  fs::remove_all(profile_, ec);
}

void ConsolePageTest::startConsole(ConsoleSetup setup) {
  dir_ = fs::temp_directory_path() /
         fmt::format("webui-page-{}-{}", ::getpid(),
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  cfgPath_ = (dir_ / "config.json").string();

  if (!clinicStarted_) {
    ASSERT_TRUE(clinic_.start());
    clinicStarted_ = true;
  }
  clinic_.setDevices(
      {{"dev-1", "Hemogram cihazı", "hematology"}, {"dev-2", "Biyokimya", "chemistry"}});

  config::Config cfg;
  cfg.ServerURL = clinic_.baseURL();
  cfg.APIKey = "klab_live_0123456789abcdef";
  cfg.Devices = std::move(setup.devices);
  cfg.normalize();
  ASSERT_TRUE(config::Save(cfgPath_, cfg));

  server_ = std::make_unique<Server>();
  server_->Store = std::make_shared<state::Store>("0.3.32", false);
  supervisor::Options o;
  // No capture on this machine: passive devices wait for the end.
  o.capture = [](const base::Context& ctx, const std::string&, std::vector<sniff::Tap>) {
    ctx.wait();
    return base::ok();
  };
  server_->Ctrl = supervisor::New(cfgPath_, cfg, server_->Store, false, o);
  server_->Ctrl->AttachParslab(parslab_);
  server_->Ctrl->Start();
  server_->Parslab = parslab_;
  server_->Disc = discovery_;
  server_->Upd = std::make_shared<FakeUpdater>();
  server_->Ministry = std::make_shared<FakeMinistry>();
  server_->Incidents = setup.incidents;
  server_->Service = std::make_shared<FakeLogonTask>(setup.installed);
  server_->OnNpcapDownload = [] { return base::Result<std::string>(base::fail("bağlantı yok")); };
  server_->Exit = [](int) {};
  server_->Results = setup.results;
  running_ = std::make_unique<Running>(*server_);
}

void ConsolePageTest::open(const std::string& fragment) {
  auto ctx = cdp::testing::waitCtx();
  closePage();
  auto p = browser_->newPage(ctx);
  ASSERT_TRUE(p) << p.error().message();
  page_ = *p;
  ASSERT_TRUE(page_.enableNetwork(ctx));
  subs_.push_back(page_.session().on("Network.requestWillBeSent", [this](const json& ev) {
    const json& r = ev.value("request", json::object());
    SentRequest s{r.value("method", ""), r.value("url", ""), std::nullopt};
    if (r.contains("postData")) s.body = r.value("postData", "");
    std::lock_guard lock(mu_);
    sent_.push_back(std::move(s));
  }));
  auto st = page_.navigate(ctx, origin() + "/" + fragment);
  ASSERT_TRUE(st) << st.error().message();
  waitJs("typeof S === 'object' && S.tab !== ''");
}

void ConsolePageTest::closePage() {
  subs_.clear();
  if (page_.session().valid()) (void)page_.close(cdp::testing::waitCtx());
  page_ = cdp::Page();
  std::lock_guard lock(mu_);
  sent_.clear();
}

void ConsolePageTest::stopConsole() {
  closePage();
  running_.reset();
  server_.reset();
}

void ConsolePageTest::TearDown() {
  stopConsole();
  clinic_.stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

json ConsolePageTest::js(const std::string& expr) const {
  auto v = page_.evaluate(cdp::testing::waitCtx(), expr, {.awaitPromise = true});
  EXPECT_TRUE(v) << expr << ": " << v.error().message();
  return v ? *v : json();
}

void ConsolePageTest::waitJs(const std::string& expr) const {
  auto st = page_.waitFor(cdp::testing::waitCtx(), expr);
  ASSERT_TRUE(st) << expr << ": " << st.error().message();
}

void ConsolePageTest::click(const std::string& selector) const {
  auto st = page_.click(cdp::testing::waitCtx(), selector);
  ASSERT_TRUE(st) << selector << ": " << st.error().message();
}

std::vector<SentRequest> ConsolePageTest::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<SentRequest> ConsolePageTest::sentTo(const std::string& method,
                                                 const std::string& path) const {
  std::vector<SentRequest> out;
  for (auto& s : sent()) {
    if (s.method == method && s.url == origin() + path) out.push_back(s);
  }
  return out;
}

void ConsolePageTest::screenshot(const std::string& name) const {
  auto png = page_.screenshot(cdp::testing::waitCtx(), {.fullPage = true});
  ASSERT_TRUE(png) << png.error().message();
  fs::path dir = KORVANE_SCREENSHOT_DIR;
  fs::create_directories(dir);
  // Written whole to a temporary, then renamed into place.
  fs::path tmp = dir / (name + ".png.tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(png->data(), static_cast<std::streamsize>(png->size()));
    out.flush();
    ASSERT_TRUE(out.good());
  }
  fs::rename(tmp, dir / (name + ".png"));
}

}  // namespace korvane::webui::testing
