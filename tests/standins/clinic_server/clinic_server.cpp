#include "clinic_server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/text.h"
#include "serving.h"

namespace korvane::standins {

using ojson = nlohmann::ordered_json;

namespace {

const char* kIngest = "/api/lab/ingest";
const char* kParslabPaths[] = {"/api/lab/parslab/settings", "/api/lab/parslab/report",
                               "/api/lab/parslab/announcement", "/api/lab/parslab/alert"};

Answer json(int status, const ojson& j) {
  return Answer{status, j.dump(), "application/json"};
}

void putIfNotEmpty(ojson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (base::equalFoldASCII(k, name)) return v;
  }
  return {};
}

Script failWith(int status, std::string body, std::string contentType) {
  Script s;
  s.status = status;
  s.body = std::move(body);
  s.contentType = std::move(contentType);
  return s;
}

Script htmlError(int status) {
  const std::string title = std::to_string(status) + (status == 502   ? " Bad Gateway"
                                                      : status == 503 ? " Service Unavailable"
                                                                      : " Error");
  return failWith(status,
                  "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" +
                      title + "</h1></center>\r\n</body>\r\n</html>\r\n",
                  "text/html");
}

Script hang() {
  Script s;
  s.kind = Script::Kind::Hang;
  s.status = 503;
  s.body = R"({"ok":false,"error":"released"})";
  return s;
}

Script dropConnection() {
  Script s;
  s.kind = Script::Kind::Drop;
  return s;
}

struct ClinicServer::Impl {
  Options opts;
  std::unique_ptr<httplib::Server> http;
  LoopbackServing serving;
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  uint64_t releases = 0;
  std::map<std::string, Handler> routes;              // "METHOD path"
  std::map<std::string, std::deque<Script>> scripts;  // "METHOD path"
  std::vector<RecordedRequest> log;
  ojson worklist = ojson::array();
  ojson devices = ojson::array();
  std::vector<std::string> ingested;
  std::map<std::string, std::vector<std::string>> uploads;
  uint64_t ingestCount = 0;
  int refuseUnknownStatus = 0;  // 0: every device is welcome
  MinistryDesk ministry;

  static std::string key(const std::string& method, const std::string& path) {
    return method + " " + path;
  }

  void installBuiltins(ClinicServer& self);
  void serve(const httplib::Request& req, httplib::Response& res);
  // Waits `d` or until stop; false when stopping.
  bool pause(std::chrono::milliseconds d);
  // Waits until releases moves past `seen` (read when the request was
  // recorded, so a release right after waitForRequests is never missed).
  void hangUntilReleased(uint64_t seen);
};

void ClinicServer::Impl::installBuiltins(ClinicServer& self) {
  ministry.install(self);
  self.setRoute("POST", kIngest, [this](const RecordedRequest& r) {
    uint64_t n;
    {
      std::lock_guard lock(mu);
      if (refuseUnknownStatus != 0) {
        auto body = ojson::parse(r.body, nullptr, false);
        std::string name;
        if (body.is_object() && body.contains("device") && body["device"].is_object())
          name = body["device"].value("name", "");
        bool known = false;
        for (const auto& d : devices)
          known = known || d.value("name", "") == name;
        if (!known)
          return json(refuseUnknownStatus,
                      ojson{{"ok", false}, {"error", "bilinmeyen cihaz: " + name}});
      }
      ingested.push_back(r.body);
      n = ++ingestCount;
    }
    if (opts.onIngest) opts.onIngest(r.body);
    return json(200, ojson{{"ok", true},
                           {"status", "received"},
                           {"request_id", "req-" + std::to_string(n)},
                           {"inbound_id", "in-" + std::to_string(n)}});
  });
  self.setRoute("GET", "/api/lab/worklist", [this](const RecordedRequest&) {
    std::lock_guard lock(mu);
    return json(200, ojson{{"ok", true}, {"orders", worklist}});
  });
  self.setRoute("GET", "/api/lab/devices", [this](const RecordedRequest&) {
    std::lock_guard lock(mu);
    return json(200, ojson{{"ok", true}, {"devices", devices}});
  });
  for (const char* path : kParslabPaths) {
    std::string p = path;
    self.setRoute("POST", p, [this, p](const RecordedRequest& r) {
      if (!ojson::accept(r.body)) return json(400, ojson{{"ok", false}, {"error", "invalid json"}});
      std::lock_guard lock(mu);
      uploads[p].push_back(r.body);
      return json(200, ojson{{"ok", true}});
    });
  }
}

bool ClinicServer::Impl::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, d, [this] { return stopping; });
}

void ClinicServer::Impl::hangUntilReleased(uint64_t seen) {
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return stopping || releases != seen; });
}

void ClinicServer::Impl::serve(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.body = req.body;
  for (const auto& [k, v] : req.params)
    r.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
      continue;  // added by the HTTP library, not sent by the client
    }
    r.headers.emplace_back(k, v);
  }

  std::optional<Script> scripted;
  Handler handler;
  uint64_t releasesSeen;
  {
    std::lock_guard lock(mu);
    log.push_back(r);
    releasesSeen = releases;
    const std::string k = key(r.method, r.path);
    if (auto it = scripts.find(k); it != scripts.end() && !it->second.empty()) {
      Script& front = it->second.front();
      scripted = front;
      if (front.times > 0 && --front.times == 0) it->second.pop_front();
    }
    if (auto it = routes.find(k); it != routes.end()) handler = it->second;
  }
  cv.notify_all();

  Answer answer;
  if (scripted) {
    if (scripted->delay.count() > 0) pause(scripted->delay);
    if (scripted->kind == Script::Kind::Hang) hangUntilReleased(releasesSeen);
    if (scripted->kind == Script::Kind::Drop) {
      res.status = 200;
      res.set_content_provider(4096, "application/json",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 static const char partial[] = R"({"ok":true,"sta)";
                                 sink.write(partial, sizeof partial - 1);
                                 return false;  // the library closes the connection mid-body
                               });
      return;
    }
    answer = Answer{scripted->status, scripted->body, scripted->contentType};
  } else if (!opts.apiKey.empty() && r.header("Authorization") != "Bearer " + opts.apiKey) {
    answer = json(401, ojson{{"ok", false}, {"error", "invalid api key"}});
  } else if (handler) {
    answer = handler(r);
  } else {
    answer = json(404, ojson{{"ok", false}, {"error", "not found"}});
  }
  res.status = answer.status;
  res.set_content(answer.body, answer.contentType);
}

ClinicServer::ClinicServer() : ClinicServer(Options{}) {}

ClinicServer::ClinicServer(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
  impl_->installBuiltins(*this);
}

ClinicServer::~ClinicServer() {
  stop();
}

base::Status ClinicServer::start() {
  Impl& m = *impl_;
  if (m.http) return base::fail("clinic server stand-in already started");
  if (!m.opts.tlsCert.empty() || !m.opts.tlsKey.empty()) {
    m.http = std::make_unique<httplib::SSLServer>(m.opts.tlsCert.c_str(), m.opts.tlsKey.c_str());
  } else {
    m.http = std::make_unique<httplib::Server>();
  }
  if (!m.http->is_valid()) {
    m.http.reset();
    return base::fail("clinic server stand-in: TLS certificate or key not usable");
  }
  m.http->set_keep_alive_timeout(2);
  auto handler = [&m](const httplib::Request& req, httplib::Response& res) { m.serve(req, res); };
  for (const char* pattern : {".*"}) {
    m.http->Get(pattern, handler);
    m.http->Post(pattern, handler);
    m.http->Put(pattern, handler);
    m.http->Patch(pattern, handler);
    m.http->Delete(pattern, handler);
  }
  auto port = m.serving.start(*m.http, m.opts.port, "clinic server stand-in");
  if (!port) {
    m.http.reset();
    return base::fail(port.error());
  }
  m.port = *port;
  return base::ok();
}

void ClinicServer::stop() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mu);
    m.stopping = true;
  }
  m.cv.notify_all();
  m.serving.stop();
}

int ClinicServer::port() const {
  return impl_->port;
}

std::string ClinicServer::baseURL() const {
  bool tls = !impl_->opts.tlsCert.empty();
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void ClinicServer::setRoute(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[Impl::key(method, path)] = std::move(handler);
}

void ClinicServer::script(const std::string& method, const std::string& path, Script s) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts[Impl::key(method, path)].push_back(std::move(s));
}

void ClinicServer::clearScripts() {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.clear();
}

void ClinicServer::releaseHangs() {
  {
    std::lock_guard lock(impl_->mu);
    ++impl_->releases;
  }
  impl_->cv.notify_all();
}

std::vector<RecordedRequest> ClinicServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<RecordedRequest> ClinicServer::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool ClinicServer::waitForRequests(const std::string& path, size_t n,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (const auto& r : impl_->log)
      count += r.path == path ? 1 : 0;
    return count >= n;
  });
}

void ClinicServer::refuseUnknownDevices(bool on, int status) {
  std::lock_guard lock(impl_->mu);
  impl_->refuseUnknownStatus = on ? status : 0;
}

void ClinicServer::setWorklist(const std::vector<WorklistOrder>& orders) {
  ojson list = ojson::array();
  for (const auto& o : orders) {
    ojson j{{"sample_id", o.sampleID}, {"animal_name", o.animalName}, {"owner_name", o.ownerName}};
    putIfNotEmpty(j, "species", o.species);
    putIfNotEmpty(j, "device_id", o.deviceID);
    putIfNotEmpty(j, "device_name", o.deviceName);
    putIfNotEmpty(j, "requested_at", o.requestedAt);
    list.push_back(std::move(j));
  }
  std::lock_guard lock(impl_->mu);
  impl_->worklist = std::move(list);
}

void ClinicServer::setDevices(const std::vector<RegisteredDevice>& devices) {
  ojson list = ojson::array();
  for (const auto& d : devices) {
    list.push_back(ojson{{"id", d.id}, {"name", d.name}, {"lab_type", d.labType}});
  }
  std::lock_guard lock(impl_->mu);
  impl_->devices = std::move(list);
}

std::vector<std::string> ClinicServer::ingested() const {
  std::lock_guard lock(impl_->mu);
  return impl_->ingested;
}

std::vector<std::string> ClinicServer::parslabUploads(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->uploads.find(path);
  return it == impl_->uploads.end() ? std::vector<std::string>{} : it->second;
}

MinistryDesk& ClinicServer::ministry() {
  return impl_->ministry;
}

}  // namespace korvane::standins
