// Framer: cuts an MLLP byte stream into HL7 messages. A frame is the byte
// 0x0B, the message text, the byte 0x1C and (by convention) 0x0D; the framer
// hands each message body, without framing bytes, to a callback.
//
// Malformed framing is absorbed, never reported: a start byte inside a
// message restarts the message, a body longer than the size limit is dropped
// together with everything up to the next start byte, and bytes outside
// frames are ignored.
//
// Thread-safety: a framer belongs to the one thread that reads its stream.
// The callback runs on that thread, inside Write, before Write returns. A
// message wholly inside one chunk is handed over as a view of that chunk;
// only a message spread over several chunks is collected in the framer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::mllp {

inline constexpr char vt = 0x0B;  // start block
inline constexpr char fs = 0x1C;  // end block
inline constexpr size_t DefaultMaxSize = 16777216;

// Receives one complete message body. The bytes are the framer's or the
// caller's chunk and are valid only during the call: a callee that keeps a
// message past it copies what it keeps.
using OnMessage = std::function<void(std::string_view message)>;

class Framer {
 public:
  explicit Framer(OnMessage onMsg, size_t maxSize = DefaultMaxSize);

  // Consumes a chunk of the stream and calls the callback once per message
  // completed in it, in stream order. Never fails; always returns
  // chunk.size(), so a framer can stand as the sink of a plain stream copy.
  size_t Write(std::string_view chunk);

  // Forgets a partial message, e.g. when the stream feeding the framer
  // ends, and gives its memory back.
  void Reset();

  // Bytes of the partial message held (its buffer may be up to twice as
  // large while it grows).
  size_t held() const { return buf_.size(); }

  // True between a start byte and its end byte.
  bool inMessage() const { return inMsg_; }

 private:
  std::string buf_;  // body of the message being collected
  bool inMsg_ = false;
  size_t maxSize_;
  OnMessage onMsg_;
};

// A framer with the default size limit; every framer of the agent is made here.
Framer NewFramer(OnMessage onMsg);

}  // namespace korvane::mllp
