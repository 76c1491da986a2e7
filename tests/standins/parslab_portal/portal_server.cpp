#include "portal_server.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clinic_server/serving.h"
#include "clinic_server/test_certs.h"
#include "pages.h"
#include "parslab/hosts.h"

namespace korvane::standins::parslab {

namespace {

constexpr const char* kCookie = "pl_session";
// How long after a late file the file that released it is answered.
constexpr auto kLateGap = std::chrono::seconds(1);

std::string randomToken() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  std::string out;
  for (unsigned char c : b)
    out += fmt::format("{:02x}", c);
  return out;
}

std::string pdf(const std::string& label) {
  return "%PDF-1.4\n% " + label + "\n1 0 obj << /Type /Catalog >> endobj\ntrailer << >>\n%%EOF\n";
}

PortalAnalysis analysis(int n, std::string code, std::vector<PortalFile> files) {
  PortalAnalysis a;
  a.id = std::to_string(n);
  a.number = std::to_string(29000 + n % 1000);
  a.code = std::move(code);
  a.labels = {{"Hayvan Sahibinin Adı", "Ayşe Yılmaz"},
              {"Hayvan Adı", "Pamuk"},
              {"Hayvan Türü", "Kedi 🐈"},
              {"Hayvan Cinsiyeti", "Dişi"},
              {"Hayvan Irkı", ""},
              {"Hayvan Yaşı", "4"},
              {"Geliş Tarihi", "12.05.2026 10:30"}};
  a.files = std::move(files);
  return a;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  std::string needle = name + "=";
  for (size_t at = header.find(needle); at != std::string::npos; at = header.find(needle, at + 1)) {
    if (at != 0 && header[at - 1] != ' ' && header[at - 1] != ';') continue;
    size_t start = at + needle.size();
    return header.substr(start, header.find(';', start) - start);
  }
  return "";
}

}  // namespace

struct PortalServer::Impl {
  Options opts;
  std::unique_ptr<httplib::SSLServer> http;
  LoopbackServing serving;
  int port = 0;
  std::string spki;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  Scenario scenario;
  std::vector<PortalAnalysis> list;
  std::set<std::string> sessions;
  std::map<std::string, int> hits;
  int signIns = 0, refused = 0, nextAnalysis = 29390, nextFile = 43001;
  // Late files: those already sent late, how many are held now, and a
  // count that moves on to let them finish.
  std::set<std::string> lateSent;
  int lateHeld = 0;
  uint64_t lateRelease = 0;

  bool signedIn(const httplib::Request& req) {
    return sessions.contains(cookieValue(req.get_header_value("Cookie"), kCookie));
  }

  const PortalFile* findFile(const std::string& id) const {
    for (const auto& a : list)
      for (const auto& f : a.files)
        if (f.id == id) return &f;
    return nullptr;
  }

  void html(httplib::Response& res, const std::string& body, int status = 200) {
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
  }

  void serve(const httplib::Request& req, httplib::Response& res);
  void download(const PortalFile& f, httplib::Response& res, std::unique_lock<std::mutex>& lock);
  void sendLate(const PortalFile& f, httplib::Response& res);
};

void PortalServer::Impl::download(const PortalFile& f, httplib::Response& res,
                                  std::unique_lock<std::mutex>& lock) {
  res.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", f.name));
  if (f.late && !lateSent.contains(f.id)) return sendLate(f, res);
  if (lateHeld > 0) {
    // Another file is asked for: the held one finishes first, and this one
    // follows a moment after it has.
    ++lateRelease;
    cv.notify_all();
    cv.wait(lock, [&] { return stopping || lateHeld == 0; });
    lock.unlock();
    std::this_thread::sleep_for(kLateGap);
    lock.lock();
  }
  if (!f.stall) {
    res.set_content(f.content, "application/pdf");
    return;
  }
  res.set_header("Content-Length", std::to_string(f.content.size() + 1000000));
  std::string first = f.content;
  res.set_content_provider(f.content.size() + 1000000, "application/pdf",
                           [this, first](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset == 0) sink.write(first.data(), first.size());
                             std::unique_lock lock(mu);
                             cv.wait(lock, [&] { return stopping; });
                             return false;
                           });
}

void PortalServer::Impl::sendLate(const PortalFile& f, httplib::Response& res) {
  lateSent.insert(f.id);
  ++lateHeld;
  const uint64_t release = lateRelease;
  const std::string content = f.content;
  struct Done {
    Impl* impl;
    ~Done() {
      std::lock_guard lock(impl->mu);
      --impl->lateHeld;
      impl->cv.notify_all();
    }
  };
  // Counted down once the response is over, however it ends.
  std::shared_ptr<Done> done(new Done{this});
  res.set_content_provider(
      content.size(), "application/pdf",
      [this, content, release, done](size_t offset, size_t, httplib::DataSink& sink) {
        const size_t half = content.size() / 2;
        if (offset == 0) return sink.write(content.data(), half);
        {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return stopping || lateRelease != release; });
          if (stopping) return false;
        }
        return sink.write(content.data() + offset, content.size() - offset);
      });
}

void PortalServer::Impl::serve(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mu);
  res.set_header("Cache-Control", "no-store");
  const std::string& path = req.path;
  hits[req.method + " " + path]++;
  if (scenario.cloudflare) return html(res, cloudflarePage(), 503);
  // Public, as on the real portal: a redirect here would count as a login page.
  if (path == "/favicon.ico") return html(res, notFoundPage(path), 404);

  if (path == "/login" && req.method == "GET") {
    return html(res, loginPage(!scenario.loginWithoutPassword, ""));
  }
  if (path == "/login" && req.method == "POST") {
    if (req.get_param_value("email") == opts.email &&
        req.get_param_value("password") == opts.password) {
      ++signIns;
      std::string token = randomToken();
      sessions.insert(token);
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; Path=/; Max-Age=86400; Secure; HttpOnly", kCookie, token));
      res.set_redirect("/analyzes");
      return;
    }
    ++refused;
    return html(res, loginPage(true, "E-posta adresi veya şifre hatalı."), 422);
  }
  if (!signedIn(req)) return res.set_redirect("/login");

  std::smatch m;
  static const std::regex view(R"(^/analyzes/(\d+)/view$)");
  static const std::regex file(R"(^/files/(\d+)/download$)");
  static const std::regex settings(R"(^/clinics/(\d+)/settings$)");
  if (path == "/bakim") return html(res, maintenancePage(), 503);
  if (path == "/analyzes") {
    if (scenario.listFails && req.get_param_value("tab") == "all")
      return res.set_redirect("/bakim");
    return html(res, listPage(list, scenario));
  }
  if (path == "/analyzes/create/new") return html(res, createPage(scenario));
  if (std::regex_match(path, m, view)) {
    for (const auto& a : list)
      if (a.id == m[1].str()) {
        if (a.pageFails) return res.set_redirect("/bakim");
        return html(res, detailPage(a, scenario));
      }
  }
  if (std::regex_match(path, m, file)) {
    if (const PortalFile* f = findFile(m[1].str())) {
      // A copy: the list may change while the answer waits.
      const PortalFile file = *f;
      return download(file, res, lock);
    }
  }
  if (std::regex_match(path, m, settings) && m[1].str() == scenario.clinicId) {
    res.set_content(R"({"payment_type":"cari","discount_percentage":12.5,)"
                    R"("branch_discount_percentage":0,"clinic_debt_amount":1500.75,)"
                    R"("collect_debt_on_analysis":true,"no_courier_fee":false,)"
                    R"("double_pricing":false,"courier_fee":"75.00","clinic_name":"Pati"})",
                    "application/json");
    return;
  }
  if (path == "/check-new-reports") {
    long long newest = 0;
    for (const auto& a : list)
      for (const auto& f : a.files)
        newest = std::max(newest, std::stoll(f.id));
    res.set_content(fmt::format(R"({{"id":{},"count":{}}})", newest, list.size()),
                    "application/json");
    return;
  }
  html(res, notFoundPage(path), 404);
}

PortalServer::PortalServer(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
  impl_->list = {
      analysis(29389, "AD-3745", {{"43001", "43001.pdf", pdf("43001"), false}}),
      analysis(
          29388, "AD-3743",
          {{"42270", "42270.pdf", pdf("42270"), false}, {"9001", "9001.pdf", pdf("9001"), false}}),
      analysis(29387, "", {}),
  };
}

PortalServer::~PortalServer() {
  stop();
}

base::Status PortalServer::start() {
  Impl& m = *impl_;
  if (m.http) return base::fail("portal stand-in already started");
  std::string dir = m.opts.certDir;
  const bool ownDir = dir.empty();
  if (ownDir) {
    std::string templ =
        (std::filesystem::temp_directory_path() / "parslab-standin-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return base::fail("cannot make a certificate folder");
    dir = templ;
  }
  auto certs = makeTestCertificates(
      dir, "parslab", {"DNS:" + std::string(korvane::parslab::portalHost), "IP:127.0.0.1"});
  if (!certs) return base::fail(certs.error());
  auto spki = spkiHash(certs->serverCert);
  if (!spki) return base::fail(spki.error());
  m.spki = *spki;

  m.http =
      std::make_unique<httplib::SSLServer>(certs->serverCert.c_str(), certs->serverKey.c_str());
  // The server holds the certificate and key now; a folder of our own goes.
  if (ownDir) std::filesystem::remove_all(dir);
  if (!m.http->is_valid()) {
    m.http.reset();
    return base::fail("portal stand-in: TLS certificate or key not usable");
  }
  m.http->set_keep_alive_timeout(2);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  m.http->Get(".*", handler);
  m.http->Post(".*", handler);
  auto port = m.serving.start(*m.http, m.opts.port, "portal stand-in");
  if (!port) {
    m.http.reset();
    return base::fail(port.error());
  }
  m.port = *port;
  return base::ok();
}

void PortalServer::stop() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mu);
    m.stopping = true;
  }
  m.cv.notify_all();
  m.serving.stop();
}

int PortalServer::port() const {
  return impl_->port;
}

std::string PortalServer::browserArgs() const {
  return fmt::format(
      "--host-resolver-rules=MAP {} 127.0.0.1:{} --ignore-certificate-errors-spki-list={}",
      korvane::parslab::portalHost, impl_->port, impl_->spki);
}

Scenario PortalServer::scenario() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scenario;
}

void PortalServer::setScenario(Scenario s) {
  std::lock_guard lock(impl_->mu);
  impl_->scenario = std::move(s);
}

std::vector<PortalAnalysis> PortalServer::analyses() const {
  std::lock_guard lock(impl_->mu);
  return impl_->list;
}

void PortalServer::setAnalyses(std::vector<PortalAnalysis> list) {
  std::lock_guard lock(impl_->mu);
  impl_->list = std::move(list);
}

PortalAnalysis PortalServer::addReport() {
  std::lock_guard lock(impl_->mu);
  int n = ++impl_->nextAnalysis;
  std::string fileId = std::to_string(++impl_->nextFile);
  auto a = analysis(n, fmt::format("AD-{}", 3700 + n % 100),
                    {{fileId, fileId + ".pdf", pdf(fileId), false}});
  impl_->list.insert(impl_->list.begin(), a);
  return a;
}

long long PortalServer::newestReportId() const {
  std::lock_guard lock(impl_->mu);
  long long newest = 0;
  for (const auto& a : impl_->list)
    for (const auto& f : a.files)
      newest = std::max(newest, std::stoll(f.id));
  return newest;
}

int PortalServer::hits(const std::string& methodAndPath) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->hits.find(methodAndPath);
  return it == impl_->hits.end() ? 0 : it->second;
}

int PortalServer::signIns() const {
  std::lock_guard lock(impl_->mu);
  return impl_->signIns;
}

int PortalServer::refusedSignIns() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refused;
}

}  // namespace korvane::standins::parslab
