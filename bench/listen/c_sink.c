#define _POSIX_C_SOURCE 200809L

#include "c_sink.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { read_size = 256 * 1024 };

struct conn {
  struct c_sink* sink;
  pthread_t thread;
  int fd; /* -1 once the connection thread closed it; guarded by sink->mu */
};

struct c_sink {
  int listen_fd;
  int port;
  pthread_t acceptor;
  atomic_ullong messages;
  atomic_int stopping;
  pthread_mutex_t mu;
  struct conn** conns; /* guarded by mu */
  size_t n_conns, cap_conns;
};

static void* read_conn(void* arg) {
  struct conn* c = arg;
  char* buf = malloc(read_size);
  int in_frame = 0;
  while (buf != NULL) {
    ssize_t r = read(c->fd, buf, read_size);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const char* p = buf;
    const char* end = buf + r;
    unsigned long long frames = 0;
    while (p < end) {
      const char* hit = memchr(p, in_frame ? 0x1C : 0x0B, (size_t)(end - p));
      if (hit == NULL) break;
      if (in_frame) frames++;
      in_frame = !in_frame;
      p = hit + 1;
    }
    if (frames) atomic_fetch_add_explicit(&c->sink->messages, frames, memory_order_relaxed);
  }
  free(buf);
  /* Closed under the lock, so that c_sink_stop never shuts down a
   * descriptor number that was closed here and reused elsewhere. */
  pthread_mutex_lock(&c->sink->mu);
  close(c->fd);
  c->fd = -1;
  pthread_mutex_unlock(&c->sink->mu);
  return NULL;
}

static int add_conn(struct c_sink* s, int fd) {
  struct conn* c = malloc(sizeof *c);
  if (c == NULL) return -1;
  c->sink = s;
  c->fd = fd;
  pthread_mutex_lock(&s->mu);
  if (s->n_conns == s->cap_conns) {
    size_t cap = s->cap_conns ? 2 * s->cap_conns : 16;
    struct conn** grown = realloc(s->conns, cap * sizeof *grown);
    if (grown == NULL) {
      pthread_mutex_unlock(&s->mu);
      free(c);
      return -1;
    }
    s->conns = grown;
    s->cap_conns = cap;
  }
  if (pthread_create(&c->thread, NULL, read_conn, c) != 0) {
    pthread_mutex_unlock(&s->mu);
    free(c);
    return -1;
  }
  s->conns[s->n_conns++] = c;
  pthread_mutex_unlock(&s->mu);
  return 0;
}

static void* accept_loop(void* arg) {
  struct c_sink* s = arg;
  for (;;) {
    int fd = accept(s->listen_fd, NULL, NULL);
    if (atomic_load(&s->stopping)) {
      if (fd >= 0) close(fd);
      break;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (add_conn(s, fd) != 0) close(fd);
  }
  return NULL;
}

struct c_sink* c_sink_start(void) {
  struct c_sink* s = calloc(1, sizeof *s);
  if (s == NULL) return NULL;
  atomic_init(&s->messages, 0);
  atomic_init(&s->stopping, 0);
  pthread_mutex_init(&s->mu, NULL);
  s->listen_fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (s->listen_fd < 0 || bind(s->listen_fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      listen(s->listen_fd, 64) != 0 ||
      getsockname(s->listen_fd, (struct sockaddr*)&addr, &len) != 0 ||
      pthread_create(&s->acceptor, NULL, accept_loop, s) != 0) {
    if (s->listen_fd >= 0) close(s->listen_fd);
    pthread_mutex_destroy(&s->mu);
    free(s);
    return NULL;
  }
  s->port = ntohs(addr.sin_port);
  return s;
}

int c_sink_port(const struct c_sink* s) {
  return s->port;
}

unsigned long long c_sink_messages(const struct c_sink* s) {
  return atomic_load_explicit(&s->messages, memory_order_relaxed);
}

void c_sink_stop(struct c_sink* s) {
  atomic_store(&s->stopping, 1);
  /* On Linux this wakes the blocked accept. */
  shutdown(s->listen_fd, SHUT_RDWR);
  pthread_join(s->acceptor, NULL);
  close(s->listen_fd);
  pthread_mutex_lock(&s->mu);
  for (size_t i = 0; i < s->n_conns; i++) {
    if (s->conns[i]->fd >= 0) shutdown(s->conns[i]->fd, SHUT_RDWR);
  }
  pthread_mutex_unlock(&s->mu);
  /* No thread adds connections any more; the list is stable. */
  for (size_t i = 0; i < s->n_conns; i++) {
    pthread_join(s->conns[i]->thread, NULL);
    free(s->conns[i]);
  }
  free(s->conns);
  pthread_mutex_destroy(&s->mu);
  free(s);
}
