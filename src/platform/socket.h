// Stream sockets the same way on POSIX and Winsock, for the code that runs
// its own poll loop (the console's HTTP server, the discovery dial). A socket
// is kept as an int like a descriptor elsewhere (Winsock handles fit in 32
// bits); every socket made here is not inherited by child processes.
//
// Error codes are errno values on POSIX and WSA codes on Windows; only the
// predicates below and socketErrorText interpret them. Stateless apart from
// the one-time Winsock start-up; thread-safe.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>

#include "base/error.h"

namespace korvane::platform {

// pollfd, POLLIN, POLLOUT, POLLERR, POLLHUP and POLLNVAL as both systems
// name them; the fd member is a SOCKET on Windows.
using PollEntry = pollfd;
PollEntry pollEntry(int fd, short events);

// Starts Winsock once per process (nothing on POSIX). Every function here
// calls it; code that uses a socket made elsewhere calls it first.
void startSockets();

// The error of the last failed socket call on this thread.
int socketError();
// The system's text for a socket error code (strerror's on POSIX; on
// Windows in lower case without the final period).
std::string socketErrorText(int err);
// The call found nothing to do now on a non-blocking socket.
bool wouldBlock(int err);
// The call was interrupted by a signal and may be repeated.
bool interrupted(int err);
// The process or the system ran out of descriptors.
bool outOfDescriptors(int err);
// A waiting connection was given up by its peer before it was accepted.
bool connectionAborted(int err);

// A TCP socket of `family` (AF_INET, AF_INET6), non-blocking when asked;
// -1 with socketError() set on failure.
int openStreamSocket(int family, bool nonBlocking);
void closeSocket(int fd);
bool setNonBlocking(int fd);
// Waits like poll(2): the number of entries with events, 0 on time-out, -1
// with socketError() set on failure.
int pollSockets(PollEntry* entries, size_t count, int timeoutMs);
// The next waiting connection of a listener, non-blocking; -1 with
// socketError() set when there is none or it failed.
int acceptNonBlocking(int listener);
// The next connection of a listener as the listener is (waiting for one on
// a blocking listener), itself blocking; -1 with socketError() set.
int acceptConnection(int listener);
// Ends both directions; on a listener it stops accepting.
void shutdownSocket(int fd);
// Whether fd is a listening socket; fails with the system's text when fd is
// not a socket.
base::Result<bool> isListening(int fd);
// Small writes leave at once (no Nagle delay).
void setNoDelay(int fd);
// connect(2); -1 with socketError() set (wouldBlock on a non-blocking
// socket whose connection is under way).
int connectSocket(int fd, const sockaddr* addr, size_t len);
// The pending error of a socket (a non-blocking connect's outcome).
int pendingError(int fd);

// Send and receive like send(2)/recv(2) without SIGPIPE; -1 with
// socketError() set on failure. `noWait` never blocks, even on a blocking
// socket.
long sendSome(int fd, const char* data, size_t size, bool noWait);
long recvSome(int fd, char* data, size_t size);

// A listening TCP socket on 127.0.0.1:port (0: any free port) that no other
// program can take over, and the port it got. Errors read
// "bind 127.0.0.1:<port>: <text>" (or socket:, listen:, getsockname:).
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
base::Result<LoopbackListener> listenLoopbackTCP(int port);

// Wakes a poll loop from another thread: the read end is polled for POLLIN,
// wake() makes it readable and drain() empties it. Both ends are
// non-blocking (a pipe on POSIX, a loopback socket pair on Windows).
struct WakePair {
  int readEnd = -1;
  int writeEnd = -1;
};
// Fails with the system's text.
base::Result<WakePair> openWakePair();
void wake(int writeEnd);
void drainWake(int readEnd);
void closeWakePair(WakePair& pair);

}  // namespace korvane::platform
