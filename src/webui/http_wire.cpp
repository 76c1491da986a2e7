#include "webui/http_wire.h"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "platform/socket.h"
#include "webui/assets.h"

namespace korvane::webui {

namespace {

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool waitFor(int fd, short events, WireClock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WireClock::now());
    if (left.count() <= 0) return false;
    auto p = platform::pollEntry(fd, events);
    int n = platform::pollSockets(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && !platform::interrupted(platform::socketError())) return false;
  }
}

std::string headOf(const Reply& reply, bool chunked, bool close) {
  std::string h = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reasonPhrase(reply.status));
  if (!reply.contentType.empty())
    fmt::format_to(std::back_inserter(h), "Content-Type: {}\r\n", reply.contentType);
  for (const auto& [k, v] : reply.headers)
    fmt::format_to(std::back_inserter(h), "{}: {}\r\n", k, v);
  // Every answer, refusals included: no other site may frame the console and
  // trick a click on its buttons.
  fmt::format_to(std::back_inserter(h),
                 "X-Frame-Options: DENY\r\nContent-Security-Policy: {}\r\n"
                 "X-Content-Type-Options: nosniff\r\n",
                 consolePolicy());
  if (chunked) {
    h += "Transfer-Encoding: chunked\r\n";
  } else {
    fmt::format_to(std::back_inserter(h), "Content-Length: {}\r\n", reply.body.size());
  }
  if (close) h += "Connection: close\r\n";
  h += "\r\n";
  return h;
}

bool writeFileChunks(int fd, std::FILE* file) {
  char buf[64 * 1024];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, file);
    if (n > 0) {
      std::string chunk = fmt::format("{:x}\r\n", n);
      chunk.append(buf, n);
      chunk += "\r\n";
      if (!writeAll(fd, chunk)) return false;
    }
    if (n < sizeof buf) return writeAll(fd, "0\r\n\r\n");
  }
}

}  // namespace

bool readSome(int fd, std::string& buf, size_t most, WireClock::time_point deadline) {
  for (;;) {
    size_t old = buf.size();
    buf.resize(old + most);
    long n = platform::recvSome(fd, buf.data() + old, most);
    buf.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n > 0) return true;
    if (n == 0) return false;
    int err = platform::socketError();
    if (platform::interrupted(err)) continue;
    if (!platform::wouldBlock(err)) return false;
    if (!waitFor(fd, POLLIN, deadline)) return false;
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    long n = platform::sendSome(fd, data.data(), data.size(), false);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    int err = n < 0 ? platform::socketError() : 0;
    if (n < 0 && platform::interrupted(err)) continue;
    if (n < 0 && !platform::wouldBlock(err)) return false;
    if (!waitFor(fd, POLLOUT, WireClock::now() + stallLimit)) return false;
  }
  return true;
}

bool writeReply(int fd, const Reply& reply, bool head, bool close) {
  bool chunked = reply.file != nullptr;
  std::string out = headOf(reply, chunked, close);
  if (head) return writeAll(fd, out);
  if (chunked) return writeAll(fd, out) && writeFileChunks(fd, reply.file.get());
  out += reply.body;
  return writeAll(fd, out);
}

void writeRefusal(int fd, int status, std::string_view text) {
  Reply r;
  plainError(r, status, text);
  writeReply(fd, r, false, true);
}

void refuseAtOnce(int fd, int status, std::string_view text) {
  Reply r;
  plainError(r, status, text);
  std::string out = headOf(r, false, true) + r.body;
  [[maybe_unused]] auto n = platform::sendSome(fd, out.data(), out.size(), true);
}

}  // namespace korvane::webui
