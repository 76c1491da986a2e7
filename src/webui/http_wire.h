// Socket I/O of the console's HTTP connections: reading with a deadline and
// writing answers. Sockets are non-blocking; every wait is bounded, so a
// client that stops reading or writing cannot hold a thread for ever.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "webui/exchange.h"

namespace korvane::webui {

using WireClock = std::chrono::steady_clock;

// A wait without progress longer than this ends the connection (a body that
// stops arriving, an answer the client stops reading).
inline constexpr auto stallLimit = std::chrono::seconds(60);

// Reads what is there into `buf` (at most `most` bytes), waiting until
// `deadline` for the first byte. False on end of stream, error or deadline.
bool readSome(int fd, std::string& buf, size_t most, WireClock::time_point deadline);

// Writes all of `data`, each wait bounded by stallLimit. False when the
// client went away or stalled.
bool writeAll(int fd, std::string_view data);

// Writes `reply` as an HTTP/1.1 answer: the file, when set, in chunks; no
// body for HEAD. `close` adds "Connection: close".
bool writeReply(int fd, const Reply& reply, bool head, bool close);

// A plain-text answer that ends the connection (refusals before routing).
void writeRefusal(int fd, int status, std::string_view text);
// The same without waiting: what the socket takes at once is sent, the rest
// dropped. For the thread that serves every connection, which must never
// wait on one client.
void refuseAtOnce(int fd, int status, std::string_view text);

}  // namespace korvane::webui
