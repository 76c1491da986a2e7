#include "webui/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "webui/agent_header.h"
#include "webui/guard.h"
#include "webui/routes.h"

namespace korvane::webui {

namespace {

constexpr time_t readHeaderTimeoutSec = 5;
constexpr size_t keepAliveMaxRequests = 1000;

// One thread per connection, so a request held open (a connection test may
// take minutes) never delays the others. shutdown() waits for all of them.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mu);
      ++state_->active;
    }
    std::thread([state = state_, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mu);
      if (--state->active == 0) state->idle.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->idle.wait(lock, [&] { return state_->active == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    int active = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// httplib binds its own sockets; this hands it a listener opened elsewhere.
class AdoptingServer : public httplib::Server {
 public:
  bool serveOn(int fd) {
    svr_sock_ = fd;
    return listen_after_bind();
  }
};

std::optional<std::string_view> headerOf(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);  // the header map compares without case
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

void send(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers)
    res.set_header(k, v);
  if (reply.file) {
    res.set_chunked_content_provider(reply.contentType,
                                     [file = reply.file](size_t, httplib::DataSink& sink) {
                                       char buf[64 * 1024];
                                       size_t n = std::fread(buf, 1, sizeof buf, file.get());
                                       if (n > 0 && !sink.write(buf, n)) return false;
                                       if (n < sizeof buf) sink.done();
                                       return true;
                                     });
    return;
  }
  res.set_content(reply.body, reply.contentType);
}

}  // namespace

struct Server::Impl {
  std::mutex mu;
  bool stopping = false;
  int listener = -1;  // the listener while serving; shut down by Stop
};

Server::Server() : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;

base::Status Server::Serve(int listenerFd) {
  int accepting = 0;
  socklen_t len = sizeof accepting;
  if (getsockopt(listenerFd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0) {
    int err = errno;
    ::close(listenerFd);
    return base::fail(fmt::format("web UI dinleyicisi geçersiz: {}", std::strerror(err)));
  }
  if (!accepting) {
    ::close(listenerFd);
    return base::fail("web UI dinleyicisi geçersiz: soket dinlemiyor");
  }
  // Headers and body leave in separate writes; without this the body waits
  // for the client's delayed acknowledgement. Accepted connections inherit
  // the option from the listener (httplib sets it only on sockets it binds).
  int on = 1;
  ::setsockopt(listenerFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // httplib closes the descriptor it serves on when the loop ends; it gets a
  // duplicate, so Stop can shut the listener down without racing that close.
  int served = ::dup(listenerFd);
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping || served < 0) {
      ::close(listenerFd);
      if (served >= 0) ::close(served);
      if (impl_->stopping) return base::ok();
      return base::fail(fmt::format("dup: {}", std::strerror(errno)));
    }
    impl_->listener = listenerFd;
  }

  AdoptingServer http;
  http.new_task_queue = [] { return new ThreadPerConnection(); };
  http.set_read_timeout(readHeaderTimeoutSec, 0);
  // The page polls three routes every 2 s; a longer keep-alive spares a
  // connection and a thread per few requests.
  http.set_keep_alive_max_count(keepAliveMaxRequests);
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    auto refusal = checkRequest(req.method, headerOf(req, "Host").value_or(""),
                                headerOf(req, "Origin"), headerOf(req, AgentHeaderName));
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    Reply reply;
    plainError(reply, refusal->status, refusal->text);
    send(reply, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Request in{req.method, req.path, req.body, std::nullopt};
    if (req.has_param("limit")) in.limit = req.get_param_value("limit");
    Reply reply;
    try {
      route(*this, in, reply);
    } catch (const std::exception& e) {
      reply = Reply{};
      plainError(reply, 500, "internal error");
    }
    send(reply, res);
  };
  const std::string any = ".*";
  http.Get(any, dispatch);
  http.Post(any, dispatch);
  http.Put(any, dispatch);
  http.Patch(any, dispatch);
  http.Delete(any, dispatch);
  http.Options(any, dispatch);

  errno = 0;
  http.serveOn(served);
  int err = errno;

  std::lock_guard lock(impl_->mu);
  ::close(impl_->listener);
  impl_->listener = -1;
  if (impl_->stopping) return base::ok();
  return base::fail(fmt::format("accept: {}", err ? std::strerror(err) : "dinleyici kapandı"));
}

void Server::Stop() {
  std::lock_guard lock(impl_->mu);
  impl_->stopping = true;
  // Wakes the accept loop: accept on a shut-down listener fails at once,
  // also when the loop has not started yet. (httplib's own stop does nothing
  // before its loop runs, and would race the loop's close of the socket.)
  if (impl_->listener >= 0) ::shutdown(impl_->listener, SHUT_RDWR);
}

base::Result<Listener> ListenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto failWith = [&](const char* op) {
    int err = errno;
    ::close(fd);
    return base::fail(fmt::format("{} 127.0.0.1:{}: {}", op, port, std::strerror(err)));
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failWith("bind");
  if (::listen(fd, SOMAXCONN) != 0) return failWith("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return failWith("getsockname");
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

}  // namespace korvane::webui
