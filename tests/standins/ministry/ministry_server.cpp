#include "ministry_server.h"

#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "clinic_server/serving.h"
#include "clinic_server/test_certs.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

std::string key(const std::string& host, const std::string& method, const std::string& path) {
  return host + " " + method + " " + path;
}

}  // namespace

std::string Request::param(const std::string& name, const std::string& fallback) const {
  auto it = params.find(name);
  return it == params.end() ? fallback : it->second;
}

bool Request::hasCookie(const std::string& name) const {
  std::string needle = name + "=";
  for (size_t at = cookie.find(needle); at != std::string::npos; at = cookie.find(needle, at + 1)) {
    if (at == 0 || cookie[at - 1] == ' ' || cookie[at - 1] == ';') return true;
  }
  return false;
}

Reply Reply::redirect(const std::string& location) {
  Reply r;
  r.status = 302;
  r.headers.push_back({"Location", location});
  return r;
}

Reply Reply::json(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.contentType = "application/json; charset=utf-8";
  return r;
}

struct MinistryServer::Impl {
  Options opts;
  std::unique_ptr<httplib::SSLServer> http;
  LoopbackServing serving;
  int port = 0;
  std::string spki;
  std::string ownedDir;  // a certificate folder made here, removed at the end

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, Handler> routes;
  Scenario scenario;
  uint64_t viewStates = 0;
  std::vector<CreatedDocument> documents;
  std::function<void(const std::vector<CreatedDocument>&)> documentsChanged;
  std::mutex documentsChangedMu;  // one listener call at a time, in creation order

  Handler find(const std::string& host, const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    for (const auto& k : {key(host, method, path), key("*", method, path)}) {
      if (auto it = routes.find(k); it != routes.end()) return it->second;
    }
    return nullptr;
  }

  void serve(MinistryServer& self, const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.host = req.get_header_value("Host");
    r.host = r.host.substr(0, r.host.find(':'));
    r.method = req.method;
    r.path = req.path;
    r.params.insert(req.params.begin(), req.params.end());
    r.cookie = req.get_header_value("Cookie");
    r.body = req.body;
    Handler h = find(r.host, r.method, r.path);
    Reply reply;
    if (h) {
      reply = h(r);
    } else {
      reply.status = 404;
      reply.body =
          "<!doctype html><meta charset=\"utf-8\"><title>Bulunamadı</title><p>Sayfa yok: " +
          r.host + r.path + "</p>";
    }
    if (reply.delay.count() > 0 && !self.sleep(reply.delay)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
      res.set_header(name, value);
    res.set_header("Cache-Control", "no-store");
    if (reply.breakOff) {
      res.set_content_provider(1024, reply.contentType, [](size_t, size_t, httplib::DataSink&) {
        return false;
      });  // closes the connection
      return;
    }
    if (reply.neverFinish && reply.heldLength > reply.body.size()) {
      res.set_content_provider(
          reply.heldLength, reply.contentType,
          [this, body = reply.body](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) sink.write(body.data(), body.size());
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return stopping; });
            return false;
          });
      return;
    }
    if (reply.neverFinish) {
      res.set_chunked_content_provider(reply.contentType,
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write("[", 1);
                                         std::unique_lock lock(mu);
                                         cv.wait(lock, [&] { return stopping; });
                                         return false;
                                       });
      return;
    }
    res.set_content(reply.body, reply.contentType);
  }
};

MinistryServer::MinistryServer(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
}

MinistryServer::~MinistryServer() {
  stop();
  if (!impl_->ownedDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->ownedDir, ec);
  }
}

base::Status MinistryServer::start() {
  Impl& m = *impl_;
  if (m.http) return base::fail("ministry stand-in already started");
  std::string dir = m.opts.certDir;
  if (dir.empty()) {
    std::string templ =
        (std::filesystem::temp_directory_path() / "ministry-standin-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return base::fail("cannot make a certificate folder");
    dir = templ;
    m.ownedDir = templ;
  }
  using korvane::ministry::edevletHost, korvane::ministry::hbsAppHost,
      korvane::ministry::hbsPortalHost, korvane::ministry::itsAppHost;
  auto certs = makeTestCertificates(
      dir, "ministry",
      {"DNS:" + std::string(hbsAppHost), "DNS:" + std::string(hbsPortalHost),
       "DNS:" + std::string(edevletHost), "DNS:" + std::string(itsAppHost), "IP:127.0.0.1"});
  if (!certs) return base::fail(certs.error());
  auto spki = spkiHash(certs->serverCert);
  if (!spki) return base::fail(spki.error());
  m.spki = *spki;

  addSignInPages(*this);
  addToolboxPages(*this);
  addPopupPages(*this);
  addReceiptPages(*this);
  addReceiptSearchPages(*this);
  addReceiptStockPages(*this);
  addItsStockPages(*this);
  addAtsStockPages(*this);
  addReceiptSavePages(*this);
  addAtsPages(*this);
  addDoctorPages(*this);
  addAtsStockWindow(*this);

  m.http =
      std::make_unique<httplib::SSLServer>(certs->serverCert.c_str(), certs->serverKey.c_str());
  if (!m.http->is_valid()) {
    m.http.reset();
    return base::fail("ministry stand-in: TLS certificate or key not usable");
  }
  m.http->set_keep_alive_timeout(2);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(*this, req, res);
  };
  m.http->Get(".*", handler);
  m.http->Post(".*", handler);
  auto port = m.serving.start(*m.http, m.opts.port, "ministry stand-in");
  if (!port) {
    m.http.reset();
    return base::fail(port.error());
  }
  m.port = *port;
  return base::ok();
}

void MinistryServer::stop() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mu);
    m.stopping = true;
  }
  m.cv.notify_all();
  m.serving.stop();
}

int MinistryServer::port() const {
  return impl_->port;
}

std::string MinistryServer::browserArgs() const {
  return fmt::format(
      "--host-resolver-rules=MAP * 127.0.0.1:{} --ignore-certificate-errors-spki-list={}",
      impl_->port, impl_->spki);
}

void MinistryServer::route(const std::string& host, const std::string& method,
                           const std::string& path, Handler h) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[key(host, method, path)] = std::move(h);
}

Scenario MinistryServer::scenario() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scenario;
}

void MinistryServer::setScenario(Scenario s) {
  std::lock_guard lock(impl_->mu);
  impl_->scenario = std::move(s);
}

std::string MinistryServer::nextViewState(size_t length) {
  uint64_t n;
  {
    std::lock_guard lock(impl_->mu);
    n = ++impl_->viewStates;
  }
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = fmt::format("/wEPDw{:06}", n);
  uint64_t x = n * 0x9E3779B97F4A7C15ull;
  while (out.size() < length) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(kAlphabet[x % 64]);
  }
  out.resize(length);
  return out;
}

CreatedDocument MinistryServer::createDocument(const std::string& kind, const std::string& animal,
                                               const std::string& treatmentDate) {
  std::lock_guard order(impl_->documentsChangedMu);
  CreatedDocument doc{.kind = kind,
                      .serial = "",
                      .animal = animal,
                      .treatmentDate = treatmentDate,
                      .createdAt = std::chrono::system_clock::now()};
  std::vector<CreatedDocument> all;
  std::function<void(const std::vector<CreatedDocument>&)> listener;
  {
    std::lock_guard lock(impl_->mu);
    doc.serial =
        fmt::format("{}{:07}", kind == "asi" ? "ASI" : "VR", 4710000 + impl_->documents.size() + 1);
    impl_->documents.push_back(doc);
    all = impl_->documents;
    listener = impl_->documentsChanged;
  }
  if (listener) listener(all);
  return doc;
}

std::vector<CreatedDocument> MinistryServer::documents() const {
  std::lock_guard lock(impl_->mu);
  return impl_->documents;
}

void MinistryServer::onDocumentsChanged(
    std::function<void(const std::vector<CreatedDocument>&)> fn) {
  std::lock_guard lock(impl_->mu);
  impl_->documentsChanged = std::move(fn);
}

bool MinistryServer::sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(impl_->mu);
  return !impl_->cv.wait_for(lock, d, [&] { return impl_->stopping; });
}

}  // namespace korvane::standins::ministry
