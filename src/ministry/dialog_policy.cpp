#include "ministry/dialog_policy.h"

#include <fmt/format.h>

#include "base/text.h"

namespace korvane::ministry {

namespace {

bool isSpaceAt(std::string_view s, size_t i, size_t* len) {
  unsigned char c = s[i];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
    *len = 1;
    return true;
  }
  // U+00A0 and U+0085, which page texts carry and trimSpace treats as space.
  if (c == 0xC2 && i + 1 < s.size() &&
      (static_cast<unsigned char>(s[i + 1]) == 0xA0 ||
       static_cast<unsigned char>(s[i + 1]) == 0x85)) {
    *len = 2;
    return true;
  }
  return false;
}

}  // namespace

std::string_view dialogPolicyText(DialogPolicy p) {
  switch (p) {
    case DialogPolicy::Whitelist:
      return "whitelist";
    case DialogPolicy::RejectAll:
      return "rejectAll";
    case DialogPolicy::None:
      break;
  }
  return "";
}

std::string normalizeSpace(std::string_view s) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    if (isSpaceAt(s, i, &len)) {
      pending = !out.empty();
      i += len;
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(s[i++]);
  }
  return out;
}

bool dialogTextMatches(std::string_view text) {
  std::string t = normalizeSpace(text);
  for (const auto& entry : saveConfirmWhitelist) {
    if (normalizeSpace(entry) == t) return true;
  }
  return false;
}

std::string clipDialogMessage(std::string_view message) {
  std::string_view m = base::trimSpace(message);
  size_t points = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    if ((static_cast<unsigned char>(m[i]) & 0xC0) != 0x80 && ++points == 121) {
      return std::string(m.substr(0, i)) + "…";
    }
  }
  return std::string(m);
}

DialogDecision decideDialog(DialogPolicy policy, std::string_view type, std::string_view message,
                            bool saveArmed) {
  DialogDecision d;
  std::string msg = clipDialogMessage(message);
  if (type == "beforeunload") {
    d.accept = true;
    return d;
  }
  switch (policy) {
    case DialogPolicy::Whitelist: {
      bool ok = saveArmed && dialogTextMatches(msg);
      if (ok) {
        d.logs.push_back(
            fmt::format("[ministry] ✅ beklenen Kaydet onayı verildi: {}", base::quote(msg)));
        d.notes.push_back("Uyarılara rağmen kaydet onayı verildi: " + msg);
      } else {
        std::string reason = saveArmed ? "metin beyaz listede değil"
                                       : "beklenmeyen anda geldi (Kaydet tıklaması yok)";
        d.logs.push_back(
            fmt::format("[ministry] ⛔ kutu REDDEDİLDİ ({}): {}", reason, base::quote(msg)));
        d.notes.push_back(fmt::format("Bakanlık kutusu reddedildi ({}): {}", reason, msg));
      }
      d.accept = ok;
      return d;
    }
    case DialogPolicy::RejectAll:
      d.logs.push_back(
          fmt::format("[ministry] sayfa {} kutusu açtı → REDDEDİLDİ: {}", type, base::quote(msg)));
      d.accept = false;
      return d;
    case DialogPolicy::None:
      break;
  }
  d.logs.push_back(fmt::format(
      "[ministry] ⚠ sayfa bir {} kutusu açtı ve YANITLANMADI (politika={} — reçete akışında robot "
      "onayı vermeyiz): {}",
      type, base::quote(dialogPolicyText(policy)), base::quote(msg)));
  d.logs.push_back(
      "[ministry]   → sayfa bu kutu kapanana kadar bloke kalır; gezinme zaman aşımı görürsen "
      "sebebi budur.");
  d.notes.push_back(fmt::format("Bakanlık bir {} kutusu açtı (yanıtlanmadı): {}", type, msg));
  return d;
}

}  // namespace korvane::ministry
