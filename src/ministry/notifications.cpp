// Reading the ministry's notification panels and judging its warnings.
#include "ministry/notifications.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/log.h"
#include "base/text.h"
#include "ministry/page_ops.h"
#include "ministry/scripts.h"
#include "ministry/session.h"

namespace korvane::ministry {

base::Result<std::vector<Notification>> parseNotifications(std::string_view text) {
  auto j = base::parseJSON(text);
  if (!j || !j->is_array()) return base::fail("bildirim listesi JSON değil");
  std::vector<Notification> out;
  for (const auto& item : *j) {
    if (!item.is_object()) continue;
    auto field = [&](const char* k) {
      auto it = item.find(k);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.push_back({field("kind"), field("text")});
  }
  return out;
}

std::vector<Notification> Session::readNotifications() {
  auto raw = evalStrIn(page(), jsReadNotifications());
  if (!raw || base::trimSpace(*raw).empty()) return {};
  auto items = parseNotifications(*raw);
  if (!items) {
    base::logf("[dryrun] bildirim paneli okunamadı (JSON): {}", items.error().message());
    return {};
  }
  std::vector<Notification> fresh;
  for (auto& n : *items) {
    std::string text(base::trimSpace(n.Text));
    if (text.empty()) continue;
    if (!seenNotifications.insert(n.Kind + "|" + text).second) continue;
    fresh.push_back(std::move(n));
  }
  return fresh;
}

void Session::scanNotifications(const std::string& step) {
  for (const auto& n : readNotifications()) {
    if (n.Kind == "error") {
      base::logf("[dryrun] ⛔ BAKANLIK HATASI [{}]: {}", step, n.Text);
      addNote("Bakanlık hatası (" + step + "): " + n.Text);
    } else if (n.Kind == "warning") {
      base::logf("[dryrun] ⚠ bakanlık uyarısı [{}]: {}", step, n.Text);
      addNote("Bakanlık uyarısı (" + step + "): " + n.Text);
      noteWarning(n.Text);
    } else {
      base::logf("[dryrun] ℹ bakanlık bildirimi [{}/{}]: {}", n.Kind, step, n.Text);
    }
  }
}

void Session::scanIfIdle(const std::string& step) {
  if (!DialogOpen()) scanNotifications(step);
}

void Session::noteWarning(const std::string& text) {
  WarningVerdict v = judgeWarning(warningRules, acknowledged, blocked, text);
  if (v.acknowledged) {
    base::logf("[dryrun] ℹ uyarı hekim tarafından onaylanmış, geçiliyor: {}", v.key);
    return;
  }
  if (!v.block) return;
  base::logf("[dryrun] ⛔ DURDURAN uyarı ({}): {}", v.key, text);
  blocked.push_back({v.key, text});
}

}  // namespace korvane::ministry
