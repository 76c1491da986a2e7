// The configuration file's keys, one table per record, in the order the file
// is written. The JSON encoder and decoder walk these tables, and the
// operator's reference (docs/YAPILANDIRMA.md, made by config-reference) is
// generated from them, so a key cannot reach the file without reaching the
// reference too. Each row says what the key means to the clinic's staff.
// Built once, read-only afterwards; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"

namespace korvane::config {

// The member a key stands for. The kind of member decides how the value is
// read and written, and whether it is left out of the file (a zero value:
// empty text, 0, false, an empty list, an absent optional).
template <class R>
using Member = std::variant<std::string R::*, int R::*, bool R::*, std::optional<bool> R::*,
                            std::vector<std::string> R::*, std::vector<DeviceConfig> R::*,
                            std::optional<WorkerConfig> R::*>;

// What the reference says of a key (Turkish; Markdown allowed).
struct KeyDoc {
  std::string fallback;   // what an absent key means
  std::string purpose;    // what the agent does with it
  std::string changedBy;  // where it is changed, and by whom
};

template <class R>
struct Key {
  const char* name;
  Member<R> member;
  bool always = false;  // written even with a zero value
  KeyDoc doc;
};

// The records' names in decoding errors ("field Config.ui_port").
inline constexpr const char* ConfigRecordName = "Config";
inline constexpr const char* DeviceRecordName = "DeviceConfig";
inline constexpr const char* WorkerRecordName = "WorkerConfig";

std::span<const Key<Config>> configKeys();
std::span<const Key<DeviceConfig>> deviceKeys();  // one entry of "devices"
std::span<const Key<WorkerConfig>> workerKeys();  // the "parslab" object

}  // namespace korvane::config
