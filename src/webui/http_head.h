// The head of one HTTP/1.x request as the console reads it: request line
// and header fields, within limits that keep a client from making the agent
// hold memory it never gives back. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::webui {

// Bounds of a request head: the whole block, one line, the number of
// header fields. The page's requests use a few hundred bytes.
inline constexpr size_t maxHeadBytes = 32 * 1024;
inline constexpr size_t maxHeadLine = 8 * 1024;
inline constexpr size_t maxHeaderFields = 100;

struct RequestHead {
  std::string method;
  std::string path;   // percent-decoded
  std::string query;  // as sent, without "?"
  int minorVersion = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent

  // Every value of the header `name` (compared without case), in order.
  std::vector<std::string_view> values(std::string_view name) const;
  // The first value of the header `name`.
  std::optional<std::string_view> first(std::string_view name) const;
};

struct HeadError {
  int status;  // 400 or 431
  const char* text;
};

// The length of the head at the start of `buf`, up to and including the
// empty line that ends it; 0 while it has not all arrived.
size_t headLength(std::string_view buf);

// Parses a complete head (as measured by headLength).
std::expected<RequestHead, HeadError> parseHead(std::string_view head);

// The first value of the query parameter `key`, decoded ("+" as space).
std::optional<std::string> queryValue(std::string_view query, std::string_view key);

}  // namespace korvane::webui
