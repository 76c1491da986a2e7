#include "release_routes.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "clinic_server.h"

namespace korvane::standins {

struct ReleaseDesk::Impl {
  mutable std::mutex mu;
  std::optional<std::string> manifest;
  std::map<std::string, std::string> files;
  std::map<std::string, int> counts;
};

ReleaseDesk::ReleaseDesk(ClinicServer& server) : impl_(std::make_shared<Impl>()), server_(server) {
  server_.setRoute("GET", "/api/lab/agent-version", [impl = impl_](const RecordedRequest&) {
    std::lock_guard lock(impl->mu);
    if (!impl->manifest) return Answer{404, R"({"ok":false,"error":"no release"})"};
    return Answer{200, *impl->manifest};
  });
}

ReleaseDesk::~ReleaseDesk() = default;

void ReleaseDesk::setManifest(const std::string& body) {
  std::lock_guard lock(impl_->mu);
  impl_->manifest = body;
}

void ReleaseDesk::setManifest(const std::string& version, const std::string& url,
                              const std::string& sha256, const std::string& signature,
                              const std::string& notes) {
  nlohmann::ordered_json j{{"version", version},
                           {"url", url},
                           {"sha256", sha256},
                           {"signature", signature},
                           {"notes", notes}};
  setManifest(j.dump());
}

void ReleaseDesk::publish(const std::string& path, const std::string& bytes) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->files[path] = bytes;
  }
  server_.setRoute("GET", path, [impl = impl_, path](const RecordedRequest&) {
    std::lock_guard lock(impl->mu);
    ++impl->counts[path];
    return Answer{200, impl->files[path], "application/octet-stream"};
  });
}

int ReleaseDesk::downloads(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

}  // namespace korvane::standins
