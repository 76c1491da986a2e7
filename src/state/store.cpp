#include "state/store.h"

#include <mutex>

namespace korvane::state {

namespace {

template <typename T>
std::vector<T> newest(const std::deque<T>& all, int limit) {
  size_t n = all.size();
  if (limit > 0 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  return std::vector<T>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
}

}  // namespace

Store::Store(std::string version, bool npcap, Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      version_(std::move(version)),
      started_(now_()),
      npcap_(npcap) {}

void Store::ReplaceDevices(const std::vector<DeviceSpec>& specs) {
  std::unique_lock lock(mu_);
  std::map<std::string, DeviceStatus> next;
  std::vector<std::string> order;
  for (const auto& s : specs) {
    auto [it, fresh] = next.try_emplace(s.Name);
    if (fresh) {
      if (auto old = devices_.find(s.Name); old != devices_.end()) it->second = old->second;
      it->second.Name = s.Name;
    }
    DeviceStatus& d = it->second;
    d.Driver = s.Driver;
    d.IP = s.IP;
    d.Port = s.Port;
    d.Mode = s.Mode;
    d.tcpConnected = false;
    order.push_back(s.Name);
  }
  devices_ = std::move(next);
  devOrder_ = std::move(order);
}

DeviceStatus& Store::dev(const std::string& name) {
  auto [it, fresh] = devices_.try_emplace(name);
  if (fresh) {
    it->second.Name = name;
    devOrder_.push_back(name);
  }
  return it->second;
}

void Store::SetTCPConnected(const std::string& name, bool connected) {
  std::unique_lock lock(mu_);
  dev(name).tcpConnected = connected;
}

void Store::pushMsg(Message m) {
  msgs_.push_back(std::move(m));
  while (msgs_.size() > MaxMsgs) msgs_.pop_front();
}

void Store::RecordResult(const std::string& device, const std::string& sampleID,
                         const std::string& status, int params, int images,
                         const std::string& note) {
  Time now = now_();
  std::unique_lock lock(mu_);
  DeviceStatus& d = dev(device);
  d.Received++;
  d.LastMessageAt = now;
  if (status == "matched" || status == "duplicate") {
    d.Matched++;
  } else if (status == "unmatched") {
    d.Unmatched++;
  }
  pushMsg({now, device, sampleID, status, params, images, note});
}

void Store::RecordFailure(const std::string& device, const std::string& sampleID,
                          const std::string& note) {
  Time now = now_();
  std::unique_lock lock(mu_);
  dev(device).Errors++;
  pushMsg({now, device, sampleID, "error", 0, 0, note});
}

void Store::SetNpcap(bool installed) {
  std::unique_lock lock(mu_);
  npcap_ = installed;
}

void Store::SetWorkersRunning(bool running) {
  std::unique_lock lock(mu_);
  workersRunning_ = running;
}

void Store::SetServerHealth(bool configured, bool reachable, std::string detail) {
  Time now = now_();
  std::unique_lock lock(mu_);
  server_ = {configured, reachable, now, std::move(detail)};
}

void Store::SetOutbox(OutboxStatus s) {
  std::unique_lock lock(mu_);
  outbox_ = std::move(s);
}

void Store::MarkUIActivity() {
  Time now = now_();
  std::unique_lock lock(mu_);
  lastUIActivity_ = now;
}

bool Store::UIActiveWithin(std::chrono::nanoseconds d) const {
  Time now = now_();
  std::shared_lock lock(mu_);
  return lastUIActivity_ && now - *lastUIActivity_ < d;
}

void Store::Write(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  LogLine entry{now_(), std::string(line)};
  std::unique_lock lock(mu_);
  logs_.push_back(std::move(entry));
  while (logs_.size() > MaxLogs) logs_.pop_front();
}

state::Snapshot Store::Snapshot() const {
  Time now = now_();
  std::shared_lock lock(mu_);
  state::Snapshot s;
  s.Version = version_;
  s.StartedAt = started_;
  s.UptimeSec = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  s.Npcap = npcap_;
  s.WorkersRunning = workersRunning_;
  s.Server = server_;
  s.Outbox = outbox_;
  s.Devices.reserve(devOrder_.size());
  for (const auto& name : devOrder_) {
    DeviceStatus d = devices_.at(name);
    d.Connected = d.Mode == "lis" ? d.tcpConnected
                                  : d.LastMessageAt && now - *d.LastMessageAt < LiveWindow;
    s.Devices.push_back(std::move(d));
  }
  return s;
}

std::vector<LogLine> Store::RecentLogs(int limit) const {
  std::shared_lock lock(mu_);
  return newest(logs_, limit);
}

std::vector<Message> Store::RecentMessages(int limit) const {
  std::shared_lock lock(mu_);
  return newest(msgs_, limit);
}

}  // namespace korvane::state
