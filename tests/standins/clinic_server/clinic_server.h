// ClinicServer: an in-process stand-in for the clinic's cloud server, for
// tests and for running beside the agent by hand. It listens on 127.0.0.1
// (a port the system picks unless one is given), over TLS when given a
// certificate, and keeps its state in memory: the worklist, the registered
// devices, the ingested results and the reference-lab uploads, and the
// ministry queue with its results (ministry_routes.h). Every request
// is recorded (method, path, query, headers, body). Routes can be added or
// replaced with setRoute, and any route can be scripted to fail: a status
// with any body, a delay, a reply that hangs until released, or a dropped
// connection. All methods are thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ministry_routes.h"

namespace korvane::standins {

struct RecordedRequest {
  std::string method;                              // "GET", "POST", ...
  std::string path;                                // without the query
  std::string target;                              // path and query as sent
  std::multimap<std::string, std::string> params;  // decoded query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header (name compared without case), or "".
  std::string header(const std::string& name) const;
  bool hasParam(const std::string& name) const { return params.count(name) > 0; }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

// A route's behaviour: called with the recorded request, on the server's
// connection thread.
using Handler = std::function<Answer(const RecordedRequest&)>;

// One scripted misbehaviour of a route, used for the next `times` requests
// (0 = every request until clearScripts).
struct Script {
  enum class Kind {
    Reply,  // answer with status/body/contentType
    Hang,   // wait until releaseHangs (or stop), then answer as Reply
    Drop,   // promise a body, send part of it and close the connection
  };
  Kind kind = Kind::Reply;
  int status = 500;
  std::string body;
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};  // waited before answering
  int times = 1;
};

// Ready-made scripts.
Script failWith(int status, std::string body, std::string contentType = "application/json");
Script htmlError(int status);  // an HTML error page, as a proxy in front answers
Script hang();
Script dropConnection();

// Stand-in records for the built-in routes.
struct WorklistOrder {
  std::string sampleID, animalName, ownerName, species, deviceID, deviceName, requestedAt;
};
struct RegisteredDevice {
  std::string id, name, labType;
};

class ClinicServer {
 public:
  struct Options {
    std::string apiKey;   // when not empty, other bearer tokens get 401
    std::string tlsCert;  // PEM files; both set = HTTPS
    std::string tlsKey;
    int port = 0;  // 0 = chosen by the system
    // Called with each body accepted on /api/lab/ingest.
    std::function<void(const std::string&)> onIngest;
  };

  ClinicServer();
  explicit ClinicServer(Options opts);
  ~ClinicServer();  // stops
  ClinicServer(const ClinicServer&) = delete;
  ClinicServer& operator=(const ClinicServer&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own.
  base::Status start();
  // Releases hanging replies and stops serving; idempotent.
  void stop();

  int port() const;
  // "http://127.0.0.1:<port>" or "https://..." with TLS.
  std::string baseURL() const;

  // Replaces (or adds) the handler of method + exact path.
  void setRoute(const std::string& method, const std::string& path, Handler handler);

  // Scripts are consumed in the order they were added, per route.
  void script(const std::string& method, const std::string& path, Script s);
  void clearScripts();
  // Lets every reply hanging now answer; later hangs wait for the next call.
  void releaseHangs();

  // Recorded requests, oldest first; optionally only those to `path`.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& path) const;
  // Waits until at least `n` requests to `path` were received (true) or the
  // timeout passed (false).
  bool waitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;

  // Built-in state.
  void setWorklist(const std::vector<WorklistOrder>& orders);
  void setDevices(const std::vector<RegisteredDevice>& devices);
  // While on, a result on /api/lab/ingest whose "device" "name" is not the
  // name of a registered device is refused with `status` and
  // {"ok": false, "error": "bilinmeyen cihaz: <name>"}; registering the
  // device (setDevices) makes its results welcome.
  void refuseUnknownDevices(bool on, int status = 422);
  // Bodies accepted on /api/lab/ingest, oldest first.
  std::vector<std::string> ingested() const;
  // Bodies accepted on a reference-lab path such as "/api/lab/parslab/report".
  std::vector<std::string> parslabUploads(const std::string& path) const;
  // The ministry routes' state.
  MinistryDesk& ministry();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::standins
