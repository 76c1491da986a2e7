#include "driver/payload_json.h"

#include "base/json_compact.h"
#include "base/json_writer.h"

namespace korvane::driver {

using base::JsonWriter;

namespace {

// The layout of the payload, for any of the JSON writers.
template <typename W>
void writeResult(W& w, const Result& r) {
  w.beginObject();
  w.fieldOmitEmpty("code", r.Code);
  w.fieldOmitEmpty("code_system", r.CodeSystem);
  w.field("name", r.Name);
  w.fieldOmitEmpty("value", r.Value);
  w.fieldOmitEmpty("unit", r.Unit);
  w.fieldOmitEmpty("reference_text", r.ReferenceText);
  if (r.ReferenceMin) w.key("reference_min"), w.number(*r.ReferenceMin);
  if (r.ReferenceMax) w.key("reference_max"), w.number(*r.ReferenceMax);
  w.fieldOmitEmpty("flag", r.Flag);
  w.fieldOmitEmpty("value_type", r.ValueType);
  w.endObject();
}

template <typename W>
void writeImage(W& w, const Image& img) {
  w.beginObject();
  w.field("label", img.Label);
  w.fieldOmitEmpty("code", img.Code);
  w.fieldOmitEmpty("content_type", img.ContentType);
  w.field("data_base64", img.DataBase64);
  w.endObject();
}

template <typename W>
void writePayload(W& w, const Payload& p) {
  w.beginObject();
  w.fieldOmitEmpty("message_type", p.MessageType);
  w.field("sample_id", p.SampleID);
  w.fieldOmitEmpty("measured_at", p.MeasuredAt);
  w.fieldOmitEmpty("species_hint", p.SpeciesHint);
  w.fieldOmitEmpty("raw", p.Raw);
  if (p.Device) {
    w.key("device");
    w.beginObject();
    w.fieldOmitEmpty("name", p.Device->Name);
    w.fieldOmitEmpty("serial", p.Device->Serial);
    w.endObject();
  }
  w.key("results");
  if (p.Results.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const auto& r : p.Results)
      writeResult(w, r);
    w.endArray();
  }
  if (!p.Images.empty()) {
    w.key("images");
    w.beginArray();
    for (const auto& img : p.Images)
      writeImage(w, img);
    w.endArray();
  }
  w.endObject();
}

}  // namespace

void appendPayloadJSON(std::string& out, const Payload& p, int indent) {
  // The posted form, on every result, is written in place in one pass; a
  // message of megabytes is written growing, as the preview always is.
  constexpr size_t kPresizedLimit = 8 << 20;
  if (indent == 0 && base::appendCompactJSON(
                         out, [&p](auto& w) { writePayload(w, p); }, kPresizedLimit))
    return;
  JsonWriter w(out, {.indent = indent});
  writePayload(w, p);
}

std::string payloadJSON(const Payload& p, int indent) {
  std::string out;
  appendPayloadJSON(out, p, indent);
  return out;
}

std::string orderJSON(const Order& o) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.field("sample_id", o.SampleID);
  w.field("animal_name", o.AnimalName);
  w.field("owner_name", o.OwnerName);
  w.fieldOmitEmpty("species", o.Species);
  w.fieldOmitEmpty("device_id", o.DeviceID);
  w.fieldOmitEmpty("device_name", o.DeviceName);
  w.fieldOmitEmpty("requested_at", o.RequestedAt);
  w.endObject();
  return out;
}

}  // namespace korvane::driver
