#include "app/discovery_console.h"

namespace korvane::app {

namespace {

class DiscoveryConsole final : public webui::DiscoveryManager {
 public:
  explicit DiscoveryConsole(std::shared_ptr<discovery::Manager> m) : m_(std::move(m)) {}

  std::string SnapshotJSON() override { return discovery::snapshotJSON(m_->Snapshot()); }
  base::Status Scan(std::vector<int> ports) override { return m_->StartScan(std::move(ports)); }
  void StopScan() override { m_->StopScan(); }
  base::Status StartPassive(const std::string& iface, int minutes) override {
    return m_->StartPassive(iface, std::chrono::minutes(minutes));
  }
  void StopPassive() override { m_->StopPassive(); }

 private:
  std::shared_ptr<discovery::Manager> m_;
};

}  // namespace

std::shared_ptr<webui::DiscoveryManager> discoveryConsole(std::shared_ptr<discovery::Manager> m) {
  return std::make_shared<DiscoveryConsole>(std::move(m));
}

}  // namespace korvane::app
