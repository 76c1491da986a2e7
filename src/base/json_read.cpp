#include "base/json_read.h"

namespace korvane::base {

std::string jsonErrorText(const std::exception& e) {
  std::string what = e.what();
  if (auto p = what.find("] "); what.starts_with("[json.exception") && p != std::string::npos) {
    what.erase(0, p + 2);
  }
  return what;
}

}  // namespace korvane::base
