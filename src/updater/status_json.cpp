#include "base/json_writer.h"
#include "base/time_text.h"
#include "updater/manager.h"

namespace korvane::updater {

std::string statusJSON(const Status& s) {
  std::string out;
  base::JsonWriter w(out);
  w.beginObject();
  w.field("current", s.Current);
  w.fieldOmitEmpty("latest", s.Latest);
  w.key("available"), w.boolean(s.Available);
  w.key("auto_update"), w.boolean(s.AutoUpdate);
  w.key("checking"), w.boolean(s.Checking);
  w.key("applying"), w.boolean(s.Applying);
  w.fieldOmitEmpty("phase", s.Phase);
  if (s.Downloaded != 0) w.key("downloaded"), w.integer(s.Downloaded);
  if (s.Total != 0) w.key("total"), w.integer(s.Total);
  if (s.LastCheck) w.field("last_check", base::rfc3339Nano(*s.LastCheck));
  w.fieldOmitEmpty("notes", s.Notes);
  w.fieldOmitEmpty("error", s.Error);
  w.endObject();
  return out;
}

}  // namespace korvane::updater
