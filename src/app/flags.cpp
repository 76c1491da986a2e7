#include "app/flags.h"

#include <fmt/format.h>

#include "base/text.h"

namespace korvane::app {

std::string multiFlag::String() const { return base::join(values, ", "); }

void FlagSet::String(std::string name, std::string* target, std::string def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), std::move(usage), "string",
                    def.empty() ? "" : base::quote(def), false,
                    [target](std::string_view v) {
                      *target = std::string(v);
                      return true;
                    }});
}

void FlagSet::Bool(std::string name, bool* target, bool def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), std::move(usage), "", def ? "true" : "", true,
                    [target](std::string_view v) {
                      if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" ||
                          v == "True") {
                        *target = true;
                      } else if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" ||
                                 v == "False") {
                        *target = false;
                      } else {
                        return false;
                      }
                      return true;
                    }});
}

void FlagSet::Duration(std::string name, std::chrono::nanoseconds* target,
                       std::chrono::nanoseconds def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), std::move(usage), "duration",
                    def.count() == 0 ? "" : base::durationText(def), false,
                    [target](std::string_view v) {
                      auto d = base::parseDuration(v);
                      if (!d) return false;
                      *target = *d;
                      return true;
                    }});
}

void FlagSet::Var(std::string name, multiFlag* target, std::string usage) {
  flags_.push_back({std::move(name), std::move(usage), "value", "", false,
                    [target](std::string_view v) {
                      target->Set(std::string(v));
                      return true;
                    }});
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  for (const auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

FlagSet::ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  ParseResult res;
  size_t i = 0;
  auto error = [&](std::string text) {
    res.outcome = Outcome::Error;
    res.error = std::move(text);
    return res;
  };
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t hyphens = 1;
    if (arg[1] == '-') {
      hyphens = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        i++;
        break;
      }
    }
    std::string_view name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return error(fmt::format("bad flag syntax: {}", arg));
    i++;
    bool hasValue = false;
    std::string_view value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const Flag* flag = find(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        res.outcome = Outcome::Help;
        return res;
      }
      return error(fmt::format("flag provided but not defined: -{}", name));
    }
    if (flag->isBool) {
      if (hasValue) {
        if (!flag->set(value))
          return error(fmt::format("invalid boolean value {} for -{}: parse error",
                                   base::quote(value), name));
      } else {
        flag->set("true");
      }
      continue;
    }
    if (!hasValue) {
      if (i >= args.size()) return error(fmt::format("flag needs an argument: -{}", name));
      value = args[i++];
    }
    if (!flag->set(value))
      return error(fmt::format("invalid value {} for flag -{}: parse error", base::quote(value),
                               name));
  }
  res.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return res;
}

std::string FlagSet::Usage() const {
  std::string out = fmt::format("Usage of {}:\n", program_);
  for (const auto& f : flags_) {
    std::string line = "  -" + f.name;
    if (!f.typeName.empty()) line += " " + f.typeName;
    // One-letter flags keep their help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    std::string usage = f.usage;
    for (size_t p = 0; (p = usage.find('\n', p)) != std::string::npos; p += 6)
      usage.replace(p, 1, "\n    \t");
    line += usage;
    if (!f.defaultText.empty()) line += fmt::format(" (default {})", f.defaultText);
    out += line + "\n";
  }
  return out;
}

}  // namespace korvane::app
