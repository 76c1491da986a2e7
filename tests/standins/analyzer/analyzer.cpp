#include "analyzer/analyzer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mllp/framer.h"

namespace korvane::standins {

namespace {

std::string sysError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

base::Status writeAllBytes(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(sysError("send"));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::ok();
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::string mllpFrame(std::string_view msg) {
  std::string out;
  out.reserve(msg.size() + 3);
  out.push_back('\x0b');
  out.append(msg);
  out.push_back('\x1c');
  out.push_back('\r');
  return out;
}

std::string sampleMessage(const std::string& name) {
  std::ifstream in(std::string(KORVANE_FIXTURES_DIR) + "/hl7/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string resultMessage(std::string_view sampleID, std::string_view controlID) {
  std::string msg = sampleMessage("mindray_hematology.hl7");
  replaceAll(msg, "ORU^R01|1042|", "ORU^R01|" + std::string(controlID) + "|");
  replaceAll(msg, "S-1042", sampleID);
  return msg;
}

std::string orderQuery(std::string_view controlID, std::string_view deviceTime,
                       std::string_view sampleID) {
  std::string s = "MSH|^~\\&|BC-5000|Mindray|||";
  s.append(deviceTime);
  s.append("||ORM^O01|");
  s.append(controlID);
  s.append("|P|2.3.1||||||UNICODE\rORC|RF||");
  s.append(sampleID);
  s.append("||IP\rOBR|1||");
  s.append(sampleID);
  s.append("\r");
  return s;
}

// --- MllpSender ---

base::Status MllpSender::connect(const std::string& host, int port) {
  close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return base::fail("bad host " + host);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return base::fail(sysError("socket"));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    auto err = sysError("connect");
    close();
    return base::fail(err);
  }
  return base::ok();
}

base::Status MllpSender::send(std::string_view bytes) {
  if (fd_ < 0) return base::fail("not connected");
  return writeAllBytes(fd_, bytes);
}

base::Status MllpSender::sendFrames(const std::vector<std::string>& msgs) {
  std::string all;
  for (const auto& m : msgs)
    all += mllpFrame(m);
  return send(all);
}

base::Status MllpSender::sendByteByByte(std::string_view msg) {
  if (fd_ < 0) return base::fail("not connected");
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (char c : mllpFrame(msg)) {
    if (auto st = writeAllBytes(fd_, std::string_view(&c, 1)); !st) return st;
  }
  return base::ok();
}

std::optional<std::string> MllpSender::finish(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  std::string got;
  ::shutdown(fd_, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r <= 0) return got;
    got.append(buf, static_cast<size_t>(r));
  }
}

void MllpSender::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- AnalyzerServer ---

base::Status AnalyzerServer::start() {
  stop();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(sysError("socket"));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    auto err = sysError("bind/listen");
    ::close(fd);
    return base::fail(err);
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::lock_guard lock(mu_);
  port_ = ntohs(a.sin_port);
  listenFd_ = fd;
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return base::ok();
}

void AnalyzerServer::stop() {
  {
    std::lock_guard lock(mu_);
    if (listenFd_ < 0) return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (connFd_ >= 0) ::shutdown(connFd_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  ::close(listenFd_);
  listenFd_ = -1;
}

void AnalyzerServer::serve() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    {
      std::lock_guard lock(mu_);
      accepted_++;
      connFd_ = fd;
      connOpen_ = true;
      if (stopping_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    readConnection(fd);
    {
      std::lock_guard lock(mu_);
      ::close(fd);
      connFd_ = -1;
      connOpen_ = false;
    }
    cv_.notify_all();
  }
}

void AnalyzerServer::readConnection(int fd) {
  auto framer = mllp::NewFramer([this](std::string_view body) {
    {
      std::lock_guard lock(mu_);
      frames_.emplace_back(body);
    }
    cv_.notify_all();
  });
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    {
      std::lock_guard lock(mu_);
      bytes_.append(buf, static_cast<size_t>(n));
    }
    framer.Write(std::string_view(buf, static_cast<size_t>(n)));
  }
}

int AnalyzerServer::port() const {
  std::lock_guard lock(mu_);
  return port_;
}

std::string AnalyzerServer::addr() const {
  return "127.0.0.1:" + std::to_string(port());
}

size_t AnalyzerServer::connections() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool AnalyzerServer::waitForConnections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return accepted_ >= n; });
}

bool AnalyzerServer::waitForPeerClose(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return !connOpen_; });
}

void AnalyzerServer::dropConnection() {
  std::lock_guard lock(mu_);
  if (connFd_ >= 0) ::shutdown(connFd_, SHUT_RDWR);
}

base::Status AnalyzerServer::sendMessage(std::string_view msg) {
  std::lock_guard lock(mu_);
  if (connFd_ < 0) return base::fail("no connection");
  return writeAllBytes(connFd_, mllpFrame(msg));
}

base::Status AnalyzerServer::sendQuery(std::string_view controlID, std::string_view deviceTime) {
  return sendMessage(orderQuery(controlID, deviceTime, ""));
}

std::optional<std::string> AnalyzerServer::ask(std::string_view controlID,
                                               std::string_view deviceTime,
                                               std::chrono::milliseconds timeout) {
  size_t before;
  {
    std::lock_guard lock(mu_);
    before = frames_.size();
  }
  if (!sendQuery(controlID, deviceTime)) return std::nullopt;
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return frames_.size() > before; })) return std::nullopt;
  return frames_[before];
}

std::vector<std::string> AnalyzerServer::received() const {
  std::lock_guard lock(mu_);
  return frames_;
}

std::string AnalyzerServer::receivedBytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

bool AnalyzerServer::waitForReceived(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

}  // namespace korvane::standins
