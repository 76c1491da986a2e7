#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "discovery/discovery.h"
#include "discovery/targets.h"

namespace korvane::discovery {

namespace {

Options withDefaults(Options o) {
  if (!o.installed) o.installed = sniff::Installed;
  if (!o.dial) o.dial = tcpDial;
  if (!o.capture) o.capture = sniff::Capture;
  if (!o.now) o.now = [] { return std::chrono::system_clock::now(); };
  return o;
}

}  // namespace

Manager::Manager(Options opts)
    : opts_(withDefaults(std::move(opts))), life_(base::Context::Background().WithCancel()) {}

Manager::~Manager() {
  life_.Cancel();  // a scan starts no further attempt; a listen ends
  if (scanThread_.joinable()) scanThread_.join();
  if (passiveThread_.joinable()) passiveThread_.join();
}

std::shared_ptr<Manager> New(Options opts) {
  return std::make_shared<Manager>(std::move(opts));
}

base::Status checkScanPorts(const std::vector<int>& ports) {
  if (ports.size() > maxScanPorts) {
    return base::fail(
        fmt::format("en fazla {} port taranabilir ({} verildi)", maxScanPorts, ports.size()));
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i] < 1 || ports[i] > 65535) {
      return base::fail(fmt::format("port {} geçersiz: 1-65535 arası olmalı", ports[i]));
    }
    if (std::find(ports.begin(), ports.begin() + i, ports[i]) != ports.begin() + i) {
      return base::fail(fmt::format("port {} iki kez verildi", ports[i]));
    }
  }
  return base::ok();
}

base::Status Manager::StartScan(std::vector<int> ports) {
  if (auto st = checkScanPorts(ports); !st) return st;
  std::lock_guard lock(mu_);
  if (scanning_) return base::ok();
  scanning_ = true;
  hosts_.clear();
  if (ports.empty()) ports = DefaultPorts;
  // A scan thread that is still joinable has cleared scanning_ and takes mu_
  // no more: it is ending.
  if (scanThread_.joinable()) scanThread_.join();
  cancelScan_ = life_.WithCancel();
  try {
    scanThread_ = std::thread([this, ctx = *cancelScan_, ports = std::move(ports)]() mutable {
      scanTask(std::move(ctx), std::move(ports));
    });
  } catch (const std::system_error& e) {
    scanning_ = false;
    cancelScan_.reset();
    base::logf("ağ taraması başlatılamadı: {}", e.what());
  }
  return base::ok();
}

void Manager::StopScan() {
  std::lock_guard lock(mu_);
  if (cancelScan_) cancelScan_->Cancel();
}

void Manager::scanTask(base::Context ctx, std::vector<int> ports) {
  runScan(ctx, localTargets(), ports, opts_.dial,
          [this](const std::string& ip, int port) { addHost(ip, port); });
  std::lock_guard lock(mu_);
  scanning_ = false;
  cancelScan_.reset();
}

void Manager::addHost(const std::string& ip, int port) {
  std::lock_guard lock(mu_);
  for (const auto& h : hosts_) {
    if (h.IP == ip && h.Port == port) return;
  }
  hosts_.push_back(Host{ip, port, opts_.now()});
}

discovery::Snapshot Manager::Snapshot() const {
  discovery::Snapshot s;
  {
    std::lock_guard lock(mu_);
    s.Scanning = scanning_;
    s.Hosts = hosts_;
    s.PassiveActive = passiveActive_;
    if (passiveActive_) s.PassiveUntil = passiveUntil_;
    s.Devices.reserve(devices_.size());
    for (const auto& [endpoint, d] : devices_)
      s.Devices.push_back(d);
  }
  // The library check may take a moment; it runs without the lock.
  s.NpcapInstalled = opts_.installed();
  std::sort(s.Hosts.begin(), s.Hosts.end(), [](const Host& a, const Host& b) {
    return a.IP != b.IP ? a.IP < b.IP : a.Port < b.Port;
  });
  std::stable_sort(s.Devices.begin(), s.Devices.end(),
                   [](const Device& a, const Device& b) { return a.LastSeen > b.LastSeen; });
  return s;
}

}  // namespace korvane::discovery
