#include "clinic_server/serving.h"

#include <httplib.h>

#include <chrono>

#include <fmt/format.h>

namespace korvane::standins {

base::Result<int> LoopbackServing::start(httplib::Server& http, int port, std::string_view name) {
  if (port > 0) {
    if (!http.bind_to_port("127.0.0.1", port)) {
      return base::fail(fmt::format("{}: cannot listen on 127.0.0.1:{}", name, port));
    }
  } else {
    port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return base::fail(fmt::format("{}: cannot listen on 127.0.0.1", name));
  }
  http_ = &http;
  ended_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    ended_ = true;
  });
  // The library's stop() does nothing before the loop runs; a stop right
  // after start would then never end the loop.
  while (!http.is_running() && !ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void LoopbackServing::stop() {
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  http_ = nullptr;
}

}  // namespace korvane::standins
