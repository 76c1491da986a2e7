// Runs a stand-in's HTTP(S) server on 127.0.0.1 on a thread of its own:
// binding a given or a free port, waiting until the loop runs (the library
// ignores a stop before that), and stopping it. Not thread-safe: start and
// stop from one owner.
#pragma once

#include <atomic>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace korvane::standins {

class LoopbackServing {
 public:
  LoopbackServing() = default;
  ~LoopbackServing() { stop(); }
  LoopbackServing(const LoopbackServing&) = delete;
  LoopbackServing& operator=(const LoopbackServing&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and serves `http` until stop; the
  // port. Errors begin with `name` ("portal stand-in: cannot listen on ...").
  base::Result<int> start(httplib::Server& http, int port, std::string_view name);

  // Ends the loop and waits for its thread; safe when not started.
  void stop();

 private:
  httplib::Server* http_ = nullptr;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

}  // namespace korvane::standins
