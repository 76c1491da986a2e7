// Analyzer simulator: stands in for a laboratory analyzer on the clinic
// network. As an MLLP client (MllpSender) it sends result messages to a
// listening agent: whole frames, a frame byte by byte, or several frames in
// one write. As a TCP server (AnalyzerServer) it accepts the agent as its
// LIS client, sends order queries and any other message, records every
// frame the agent writes back, and can drop the connection or be switched
// off and on again on the same port.
//
// Thread-safety: an MllpSender belongs to one thread. AnalyzerServer's
// methods are thread-safe; it serves one connection at a time on a thread
// of its own, as analyzers do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace korvane::standins {

// 0x0B + msg + 0x1C 0x0D.
std::string mllpFrame(std::string_view msg);

// The text of a sample message in tests/fixtures/hl7, e.g.
// "mindray_hematology.hl7" (segments separated by CR, unframed).
std::string sampleMessage(const std::string& name);

// A result message like the hematology sample, with its sample id (OBR-3,
// PID-3) and control id replaced.
std::string resultMessage(std::string_view sampleID, std::string_view controlID);

// An ORM^O01 order query as a Mindray hematology analyzer sends it; an
// empty deviceTime leaves MSH-7 empty, an empty controlID MSH-10.
std::string orderQuery(std::string_view controlID, std::string_view deviceTime,
                       std::string_view sampleID = "");

class MllpSender {
 public:
  MllpSender() = default;
  MllpSender(const MllpSender&) = delete;
  MllpSender& operator=(const MllpSender&) = delete;
  ~MllpSender() { close(); }

  // Connects to 127.0.0.1-style "host:port" (numeric host).
  base::Status connect(const std::string& host, int port);
  // Writes bytes as they are, in one call.
  base::Status send(std::string_view bytes);
  // One framed message in one write.
  base::Status sendFrame(std::string_view msg) { return send(mllpFrame(msg)); }
  // Every message framed, all in one write.
  base::Status sendFrames(const std::vector<std::string>& msgs);
  // One framed message, one write per byte with Nagle off, so that the
  // bytes travel in many TCP segments.
  base::Status sendByteByByte(std::string_view msg);
  // Half-closes the sending side and waits until the peer closes, so that
  // everything sent was read; returns the bytes the peer wrote meanwhile,
  // or nothing when the timeout passed first.
  std::optional<std::string> finish(std::chrono::milliseconds timeout);
  void close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class AnalyzerServer {
 public:
  // port 0: the system picks one at the first start; later starts reuse it.
  explicit AnalyzerServer(int port = 0) : port_(port) {}
  ~AnalyzerServer() { stop(); }
  AnalyzerServer(const AnalyzerServer&) = delete;
  AnalyzerServer& operator=(const AnalyzerServer&) = delete;

  // Listens on 127.0.0.1 ("switched on").
  base::Status start();
  // Closes the listener and the connection ("switched off").
  void stop();

  int port() const;
  std::string addr() const;  // "127.0.0.1:<port>"

  // Connections accepted since construction; waits until there are `n`.
  size_t connections() const;
  bool waitForConnections(size_t n, std::chrono::milliseconds timeout) const;
  // True when the current connection was closed by the agent (or none is
  // open); waits for that.
  bool waitForPeerClose(std::chrono::milliseconds timeout) const;
  // Closes the current connection and keeps listening.
  void dropConnection();

  // Writes to the current connection.
  base::Status sendMessage(std::string_view msg);
  base::Status sendQuery(std::string_view controlID, std::string_view deviceTime = "");
  // Sends a query and waits for the next frame the agent writes back.
  std::optional<std::string> ask(std::string_view controlID, std::string_view deviceTime,
                                 std::chrono::milliseconds timeout);

  // Frames received from the agent, bodies without framing, oldest first.
  std::vector<std::string> received() const;
  // Every byte received, framing included.
  std::string receivedBytes() const;
  bool waitForReceived(size_t n, std::chrono::milliseconds timeout) const;

 private:
  void serve();
  void readConnection(int fd);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int port_;
  int listenFd_ = -1;
  int connFd_ = -1;
  bool connOpen_ = false;
  bool stopping_ = false;
  size_t accepted_ = 0;
  std::vector<std::string> frames_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace korvane::standins
