// The result payload: one analyzer result message as the agent posts it to
// the clinic server, and Order, one entry of the server's worklist. Plain
// records; field names follow the JSON keys written by payload_json.h.
//
// A payload refers to the message it was read from: its texts are views of
// that message's bytes (or of constant texts), never copies, so it is valid
// only while those bytes are. Whatever must outlive the message (the posted
// body kept in the outbox, the history of the status store) is copied there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::driver {

struct Device {
  std::string Name;    // "name", omitted when empty
  std::string Serial;  // "serial", omitted when empty; the drivers leave it empty
};

struct Result {
  std::string_view Code;           // OBX-3.1
  std::string_view CodeSystem;     // OBX-3.3
  std::string_view Name;           // OBX-3.2, never empty
  std::string_view Value;          // OBX-5
  std::string_view Unit;           // OBX-6
  std::string_view ReferenceText;  // OBX-7
  std::optional<double> ReferenceMin;
  std::optional<double> ReferenceMax;
  std::string_view Flag;       // OBX-8.1 of the first repetition
  std::string_view ValueType;  // "numeric" or "freetext"
};

struct Image {
  std::string_view Label;        // always written
  std::string_view Code;         // OBX-3.1
  std::string_view ContentType;  // "image/jpeg", "image/png" or "image/bmp"
  std::string_view DataBase64;   // exactly as carried in the message
};

struct Payload {
  std::string_view MessageType;  // MSH-9
  std::string_view SampleID;     // OBR-3, never empty in a produced payload
  std::string MeasuredAt;        // RFC 3339 with the local offset
  std::string_view SpeciesHint;  // PV1-2
  std::string_view Raw;          // the whole message after StripMLLP
  std::optional<driver::Device> Device;
  std::vector<Result> Results;  // empty is written as null
  std::vector<Image> Images;    // empty is omitted
};

// What a dry run tells of a result message: its sample id and how many
// results and images its payload would carry. Views the message like a
// payload.
struct Summary {
  std::string_view SampleID;
  int Params = 0;
  int Images = 0;
};

struct Order {
  std::string SampleID;     // "sample_id"
  std::string AnimalName;   // "animal_name"
  std::string OwnerName;    // "owner_name"
  std::string Species;      // "species", omitted when empty
  std::string DeviceID;     // "device_id", omitted when empty
  std::string DeviceName;   // "device_name", omitted when empty
  std::string RequestedAt;  // "requested_at", omitted when empty
};

}  // namespace korvane::driver
