// How a transport error names its request, for every HttpClient
// implementation: `Post "https://host/path": `, as operators know the
// errors from the logs, with a password in the URL's user part shown as
// "xxxxx". Pure; thread-safe.
#pragma once

#include <string>

namespace korvane::ingest {

std::string requestPrefix(const std::string& method, const std::string& url);

}  // namespace korvane::ingest
