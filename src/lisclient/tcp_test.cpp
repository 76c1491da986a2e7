#include "lisclient/tcp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

namespace korvane::lisclient {
namespace {

using namespace std::chrono_literals;

TEST(SplitHostPort, Forms) {
  struct Case {
    std::string addr, host, port, err;
  } cases[] = {
      {"192.168.1.150:5100", "192.168.1.150", "5100", ""},
      {":6100", "", "6100", ""},
      {"[fe80::1]:5100", "fe80::1", "5100", ""},
      {"analyzer.local:5100", "analyzer.local", "5100", ""},
      {"192.168.1.150", "", "", "address 192.168.1.150: missing port in address"},
      {"fe80::1:5100", "", "", "address fe80::1:5100: too many colons in address"},
      {"[fe80::1]5100", "", "", "address [fe80::1]5100: missing port in address"},
      {"127.0.0.1:65535", "127.0.0.1", "65535", ""},
      {"127.0.0.1:99999", "", "", "address 127.0.0.1:99999: invalid port"},
      {":70000", "", "", "address :70000: invalid port"},
      {"127.0.0.1:5100x", "", "", "address 127.0.0.1:5100x: invalid port"},
      {"127.0.0.1:http", "127.0.0.1", "http", ""},  // service names go to the resolver
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    auto hp = splitHostPort(c.addr);
    if (!c.err.empty()) {
      ASSERT_FALSE(hp);
      EXPECT_EQ(hp.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(hp) << hp.error().message();
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

TEST(Tcp, DialsListensAndNamesBothEnds) {
  auto ln = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(ln) << ln.error().message();
  std::string addr = localAddr(ln->fd());
  auto c = dialTCP(base::Context::Background(), addr, 5s);
  ASSERT_TRUE(c) << c.error().message();
  Socket accepted(::accept(ln->fd(), nullptr, nullptr));
  ASSERT_TRUE(accepted.valid());
  EXPECT_EQ(peerAddr(c->fd()), addr);
  EXPECT_EQ(peerAddr(accepted.fd()), localAddr(c->fd()));

  ASSERT_TRUE(writeAll(c->fd(), "ping", std::chrono::steady_clock::now() + 5s));
  char buf[8];
  auto n = readSome(accepted.fd(), buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "ping");
  c->close();
  n = readSome(accepted.fd(), buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);  // orderly close
}

TEST(Tcp, ErrorsReadLikeTheAgentsNetworkErrors) {
  // A port that was just free: nothing listens there.
  std::string addr;
  {
    auto ln = listenTCP("127.0.0.1:0");
    ASSERT_TRUE(ln);
    addr = localAddr(ln->fd());
  }
  auto refused = dialTCP(base::Context::Background(), addr, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "dial tcp " + addr + ": connect: connection refused");

  auto ln = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(ln);
  std::string busy = localAddr(ln->fd());
  auto again = listenTCP(busy);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "listen tcp " + busy + ": bind: address already in use");

  auto noPort = dialTCP(base::Context::Background(), "127.0.0.1", 5s);
  ASSERT_FALSE(noPort);
  EXPECT_EQ(noPort.error().message(), "dial tcp: address 127.0.0.1: missing port in address");
}

TEST(Tcp, CancelledDialEndsWithTheContextError) {
  auto ln = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(ln);
  auto ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  auto r = dialTCP(ctx, localAddr(ln->fd()), 5s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ErrCanceled)) << r.error().message();
}

TEST(Tcp, WriteStopsAtItsDeadlineWhenThePeerDoesNotRead) {
  auto ln = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(ln);
  auto c = dialTCP(base::Context::Background(), localAddr(ln->fd()), 5s);
  ASSERT_TRUE(c);
  Socket accepted(::accept(ln->fd(), nullptr, nullptr));
  std::string big(64 << 20, 'x');  // far more than both socket buffers
  auto st = writeAll(c->fd(), big, std::chrono::steady_clock::now() + 200ms);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "write tcp " + localAddr(c->fd()) + "->" + peerAddr(c->fd()) + ": i/o timeout");
}

}  // namespace
}  // namespace korvane::lisclient
