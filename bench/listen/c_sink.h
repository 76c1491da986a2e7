/* A bare MLLP sink in plain C: the floor the agent's listen mode is compared
 * against. It listens on 127.0.0.1, reads every accepted connection on a
 * thread of its own into a 256 KiB buffer and counts the frames it cuts
 * (0x0B ... 0x1C, a frame may span reads). It parses nothing and answers
 * nothing.
 *
 * Thread-safety: c_sink_messages may be called from any thread at any
 * time; c_sink_start and c_sink_stop belong to one owner thread. */
#ifndef KORVANE_BENCH_C_SINK_H
#define KORVANE_BENCH_C_SINK_H

#ifdef __cplusplus
extern "C" {
#endif

struct c_sink;

/* Starts listening on 127.0.0.1 on a port the system picks and accepting
 * connections; NULL when the socket or the thread cannot be made. */
struct c_sink* c_sink_start(void);

/* The port listened on. */
int c_sink_port(const struct c_sink* s);

/* Frames completed so far over all connections. */
unsigned long long c_sink_messages(const struct c_sink* s);

/* Stops accepting, ends the connections still open, waits for every thread
 * and frees the sink. */
void c_sink_stop(struct c_sink* s);

#ifdef __cplusplus
}
#endif

#endif
