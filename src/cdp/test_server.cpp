#include "cdp/test_server.h"

#include <httplib.h>

#include <thread>

#include <fmt/format.h>

namespace korvane::cdp::testing {

struct TestServer::Impl {
  httplib::Server server;
  std::thread thread;
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Bound and listening already: connections queue until the thread accepts.
}

TestServer::~TestServer() {
  impl_->server.stop();
  impl_->thread.join();
}

void TestServer::page(const std::string& path, const std::string& contentType,
                      const std::string& body, int status) {
  impl_->server.Get(path, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, contentType);
  });
}

void TestServer::attachment(const std::string& path, const std::string& filename,
                            const std::string& body) {
  impl_->server.Get(path, [filename, body](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", filename));
    res.set_content(body, "text/csv");
  });
}

std::string TestServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

}  // namespace korvane::cdp::testing
