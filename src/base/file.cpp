#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "base/win32_text.h"
#endif

namespace korvane::base {

Error osError(std::string_view op, std::string_view path, int errnum) {
  char buf[256];
#ifdef _WIN32
  if (strerror_s(buf, sizeof buf, errnum) != 0) buf[0] = 0;
  std::string text(buf);
#else
  std::string text(strerror_r(errnum, buf, sizeof buf));  // GNU form: thread-safe
#endif
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  std::string message = std::string(op) + " " + std::string(path) + ": " + text;
  if (errnum == ENOENT) return Error::WithCause(std::move(message), ErrNotExist);
  return Error(std::move(message));
}

Result<std::string> readFile(const std::string& path) {
#ifdef _WIN32
  // Binary mode keeps line ends as they are; the wide call takes any path.
  int fd = ::_wopen(toWide(path).c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return fail(osError("open", path, errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(osError("read", path, e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace korvane::base
