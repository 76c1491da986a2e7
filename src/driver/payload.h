// The result payload: one analyzer result message as the agent posts it to
// the clinic server, and Order, one entry of the server's worklist. Plain
// records; field names follow the JSON keys written by payload_json.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::driver {

struct Device {
  std::string Name;    // "name", omitted when empty
  std::string Serial;  // "serial", omitted when empty; the drivers leave it empty
};

struct Result {
  std::string Code;           // OBX-3.1
  std::string CodeSystem;     // OBX-3.3
  std::string Name;           // OBX-3.2, never empty
  std::string Value;          // OBX-5
  std::string Unit;           // OBX-6
  std::string ReferenceText;  // OBX-7
  std::optional<double> ReferenceMin;
  std::optional<double> ReferenceMax;
  std::string Flag;       // OBX-8.1 of the first repetition
  std::string ValueType;  // "numeric" or "freetext"
};

struct Image {
  std::string Label;        // always written
  std::string Code;         // OBX-3.1
  std::string ContentType;  // "image/jpeg", "image/png" or "image/bmp"
  std::string DataBase64;   // exactly as carried in the message
};

struct Payload {
  std::string MessageType;  // MSH-9
  std::string SampleID;     // OBR-3, never empty in a produced payload
  std::string MeasuredAt;   // RFC 3339 with the local offset
  std::string SpeciesHint;  // PV1-2
  std::string Raw;          // the whole message after StripMLLP
  std::optional<driver::Device> Device;
  std::vector<Result> Results;  // empty is written as null
  std::vector<Image> Images;    // empty is omitted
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
