#include "base/log.h"

#include <unistd.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "base/local_time.h"

namespace korvane::base {

struct Logger::Impl {
  std::mutex mu;
  uint64_t nextId = 0;
  // Copied on change, so print never holds the lock while writing.
  std::shared_ptr<const std::map<uint64_t, LogDestination>> dests;
};

Logger::Logger() : impl_(new Impl) {
  auto m = std::make_shared<std::map<uint64_t, LogDestination>>();
  m->emplace(++impl_->nextId, stderrDestination());
  impl_->dests = std::move(m);
}

Logger& Logger::process() {
  static Logger* logger = new Logger();  // used until the very end of the process
  return *logger;
}

void Logger::setDestinations(std::vector<LogDestination> dests) {
  auto m = std::make_shared<std::map<uint64_t, LogDestination>>();
  std::lock_guard lock(impl_->mu);
  for (auto& d : dests)
    m->emplace(++impl_->nextId, std::move(d));
  impl_->dests = std::move(m);
}

uint64_t Logger::addDestination(LogDestination dest) {
  std::lock_guard lock(impl_->mu);
  auto m = std::make_shared<std::map<uint64_t, LogDestination>>(*impl_->dests);
  uint64_t id = ++impl_->nextId;
  m->emplace(id, std::move(dest));
  impl_->dests = std::move(m);
  return id;
}

void Logger::removeDestination(uint64_t id) {
  std::lock_guard lock(impl_->mu);
  auto m = std::make_shared<std::map<uint64_t, LogDestination>>(*impl_->dests);
  m->erase(id);
  impl_->dests = std::move(m);
}

std::string Logger::timePrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm = localTime(now).value_or(LocalTime{}).tm;
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return std::string(buf, n);
}

void Logger::print(std::string_view text) {
  std::string line = timePrefix();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::shared_ptr<const std::map<uint64_t, LogDestination>> dests;
  {
    std::lock_guard lock(impl_->mu);
    dests = impl_->dests;
  }
  for (auto& [id, dest] : *dests)
    dest(line);
}

LogDestination stderrDestination() {
  return [](std::string_view line) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  };
}

}  // namespace korvane::base
