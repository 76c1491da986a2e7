// ReleaseDesk: the release side of the clinic server stand-in. It answers
// "/api/lab/agent-version" with the manifest set last (404 before one is
// set) and serves release files at the paths they were published under.
// Like every route of the server, these refuse other bearer tokens when the
// server has an API key; a desk on a second server without a key stands
// for release files hosted elsewhere. Thread-safe.
#pragma once

#include <memory>
#include <string>

namespace korvane::standins {

class ClinicServer;

class ReleaseDesk {
 public:
  // Installs the routes on `server`, which must outlive the desk's use.
  explicit ReleaseDesk(ClinicServer& server);
  ~ReleaseDesk();
  ReleaseDesk(const ReleaseDesk&) = delete;
  ReleaseDesk& operator=(const ReleaseDesk&) = delete;

  // The next manifest answers are this body, as it is (any text).
  void setManifest(const std::string& body);
  // A manifest from its fields.
  void setManifest(const std::string& version, const std::string& url, const std::string& sha256,
                   const std::string& signature, const std::string& notes = "");
  // Serves `bytes` on GET `path` ("/releases/agent-0.3.33"), replacing what
  // was there.
  void publish(const std::string& path, const std::string& bytes);
  // How many times the file at `path` was asked for.
  int downloads(const std::string& path) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the routes
  ClinicServer& server_;
};

}  // namespace korvane::standins
