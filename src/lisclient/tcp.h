// TCP helpers of the instrument transports: "host:port" addresses (with
// square brackets around an IPv6 host), dialling with a time-out that also
// ends on cancellation, listening, and writes bounded by a deadline. Error
// texts read like the agent's other network errors, e.g.
// "dial tcp 10.0.0.5:5100: connect: connection refused".
//
// Thread-safety: the functions are thread-safe; a Socket is owned by one
// thread at a time, though shutdown() may be called from any thread while
// the descriptor is open.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace korvane::lisclient {

// An open socket descriptor, closed when the Socket is destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();
  // Ends reads and writes on both sides; a blocked read returns at once.
  void shutdown() const;

 private:
  int fd_ = -1;
};

struct HostPort {
  std::string host;  // without brackets; empty means every interface
  std::string port;
};

// Splits "host:port", "[v6]:port" or ":port".
base::Result<HostPort> splitHostPort(std::string_view addr);

// Connects to `addr`, trying each resolved address in turn, for at most
// `timeout` in all; gives up early when ctx ends.
base::Result<Socket> dialTCP(const base::Context& ctx, const std::string& addr,
                             std::chrono::milliseconds timeout);

// Listens on `addr`; an empty host binds the wildcard address (both IPv6 and
// IPv4 where the system allows).
base::Result<Socket> listenTCP(const std::string& addr);

// Turns on TCP keep-alive probes every `period`.
void setKeepAlive(int fd, std::chrono::seconds period);

// "ip:port" of either end ("[v6]:port" for IPv6; mapped IPv4 shown plainly).
std::string localAddr(int fd);
std::string peerAddr(int fd);

// Reads into buf; returns the byte count, 0 at an orderly close, or the error
// ("read tcp <local>-><peer>: connection reset by peer").
base::Result<size_t> readSome(int fd, char* buf, size_t size);

// Writes all of data unless `deadline` passes first ("... i/o timeout").
base::Status writeAll(int fd, std::string_view data,
                      std::chrono::steady_clock::time_point deadline);

}  // namespace korvane::lisclient
