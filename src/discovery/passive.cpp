#include <charconv>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "discovery/discovery.h"
#include "hl7/fields.h"
#include "hl7/message.h"

namespace korvane::discovery {

namespace {

// "10.0.0.5:5100" or "[fd00::5]:5100" into host and port text. The capture
// layer writes IPv6 endpoints without brackets; the port follows the last
// colon there as well.
std::optional<std::pair<std::string, std::string>> splitEndpoint(std::string_view ep) {
  if (ep.starts_with('[')) {
    size_t close = ep.find(']');
    if (close == std::string_view::npos || close + 1 >= ep.size() || ep[close + 1] != ':')
      return std::nullopt;
    return std::pair{std::string(ep.substr(1, close - 1)), std::string(ep.substr(close + 2))};
  }
  size_t colon = ep.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(ep.substr(0, colon)), std::string(ep.substr(colon + 1))};
}

int portNumber(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return port;
}

}  // namespace

base::Status Manager::StartPassive(const std::string& iface, std::chrono::milliseconds duration) {
  if (!opts_.installed()) return base::fail(ErrNpcapMissing);
  std::lock_guard lock(mu_);
  if (passiveActive_) return base::ok();
  auto ctx = life_.WithTimeout(duration);
  // A listen thread that is still joinable has cleared passiveActive_ and
  // takes mu_ no more: it is ending.
  if (passiveThread_.joinable()) passiveThread_.join();
  try {
    passiveThread_ = std::thread([this, ctx, iface] { passiveTask(ctx, iface); });
  } catch (const std::system_error& e) {
    return base::fail(fmt::format("pasif dinleme başlatılamadı: {}", e.what()));
  }
  passiveActive_ = true;
  passiveUntil_ = opts_.now() + duration;
  cancelPassive_ = ctx;
  return base::ok();
}

void Manager::passiveTask(base::Context ctx, std::string iface) {
  // A capture that fails ends the listen early; the console sees it end.
  (void)opts_.capture(ctx, iface, {},
                      [this](const std::string& src, const std::string& dst, std::string_view msg) {
                        onCapture(src, dst, msg);
                      });
  ctx.Cancel();
  std::lock_guard lock(mu_);
  passiveActive_ = false;
  cancelPassive_.reset();
}

void Manager::StopPassive() {
  std::lock_guard lock(mu_);
  if (cancelPassive_) cancelPassive_->Cancel();
}

void Manager::onCapture(const std::string& source, const std::string&, std::string_view message) {
  if (message.find("MSH|") == std::string_view::npos) return;
  hl7::Message m = hl7::ParseView(hl7::StripMLLP(message));
  const hl7::Segment* msh = m.First("MSH");
  if (msh == nullptr) return;
  auto endpoint = splitEndpoint(source);
  if (!endpoint) return;
  std::string msgType(base::trimSpace(msh->Field(8)));
  std::string sendingApp(base::trimSpace(msh->Field(2)));

  std::lock_guard lock(mu_);
  auto [it, created] = devices_.try_emplace(source);
  Device& d = it->second;
  if (created) {
    d.IP = endpoint->first;
    d.Port = portNumber(endpoint->second);
  }
  d.MsgType = std::move(msgType);
  if (!sendingApp.empty()) d.SendingApp = std::move(sendingApp);
  d.Count += 1;
  d.LastSeen = opts_.now();
}

}  // namespace korvane::discovery
