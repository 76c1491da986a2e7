#include "incidents/incident.h"

#include <nlohmann/json.hpp>

#include "base/time_text.h"

namespace korvane::incidents {

namespace {

constexpr std::string_view kNames[] = {"server_unreachable", "device_link_down", "ministry_sign_in",
                                       "parslab_failing", "results_refused"};

int64_t millis(Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
Time fromMillis(int64_t ms) {
  return Time(std::chrono::milliseconds(ms));
}

}  // namespace

std::string_view kindName(Kind k) {
  return kNames[static_cast<size_t>(k)];
}

bool kindFromName(std::string_view name, Kind& out) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) {
      out = static_cast<Kind>(i);
      return true;
    }
  }
  return false;
}

std::string encodeIncidents(const std::vector<Incident>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& in : list) {
    nlohmann::ordered_json j;
    j["kind"] = kindName(in.kind);
    j["subject"] = in.subject;
    j["title"] = in.title;
    j["detail"] = in.detail;
    j["opened"] = millis(in.opened);
    j["last_seen"] = millis(in.lastSeen);
    j["repeats"] = in.repeats;
    j["closed"] = in.closed ? nlohmann::ordered_json(millis(*in.closed)) : nullptr;
    arr.push_back(std::move(j));
  }
  return arr.dump(2) + "\n";
}

base::Result<std::vector<Incident>> decodeIncidents(const std::string& text) {
  auto arr = nlohmann::json::parse(text, nullptr, false);
  if (!arr.is_array()) return base::fail("olay dosyası okunamadı: JSON listesi değil");
  std::vector<Incident> out;
  for (const auto& j : arr) {
    if (!j.is_object()) return base::fail("olay dosyası okunamadı: liste öğesi nesne değil");
    Incident in;
    if (!kindFromName(j.value("kind", ""), in.kind)) continue;
    try {
      in.subject = j.value("subject", "");
      in.title = j.value("title", "");
      in.detail = j.value("detail", "");
      in.opened = fromMillis(j.value("opened", int64_t{0}));
      in.lastSeen = fromMillis(j.value("last_seen", int64_t{0}));
      in.repeats = j.value("repeats", int64_t{0});
      if (auto c = j.find("closed"); c != j.end() && c->is_number_integer())
        in.closed = fromMillis(c->get<int64_t>());
    } catch (const nlohmann::json::exception&) {
      continue;  // a field of the wrong type: that entry alone is skipped
    }
    out.push_back(std::move(in));
  }
  return out;
}

void writeJSON(base::JsonWriter& w, const Incident& in) {
  w.beginObject();
  w.field("kind", kindName(in.kind));
  w.field("subject", in.subject);
  w.field("title", in.title);
  w.field("detail", in.detail);
  w.field("opened_at", base::rfc3339Nano(in.opened));
  w.field("last_seen", base::rfc3339Nano(in.lastSeen));
  w.key("repeat_count"), w.integer(in.repeats);
  w.key("closed_at");
  if (in.closed) {
    w.string(base::rfc3339Nano(*in.closed));
  } else {
    w.null();
  }
  w.key("duration_sec");
  if (in.closed) {
    w.integer(std::chrono::duration_cast<std::chrono::seconds>(*in.closed - in.opened).count());
  } else {
    w.null();
  }
  w.endObject();
}

}  // namespace korvane::incidents
