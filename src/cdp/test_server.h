// TestServer serves fixed pages on 127.0.0.1 for the browser tests: a path
// maps to a content type and a body, and a few routes with behaviour
// (attachments). Runs on its own thread from construction to destruction.
#pragma once

#include <memory>
#include <string>

namespace korvane::cdp::testing {

class TestServer {
 public:
  TestServer();
  ~TestServer();

  // Serves `body` at `path` with HTTP status `status`.
  void page(const std::string& path, const std::string& contentType, const std::string& body,
            int status = 200);
  // Serves `body` as an attachment named `filename` at `path`.
  void attachment(const std::string& path, const std::string& filename, const std::string& body);

  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace korvane::cdp::testing
