#include "app/incident_feeds.h"

#include <atomic>
#include <filesystem>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "outbox/durable_file.h"
#include "platform/desktop_notify.h"

namespace korvane::app {

std::shared_ptr<incidents::Tracker> openIncidents(const std::string& cfgPath,
                                                  incidents::Clock now) {
  auto dir = std::filesystem::path(cfgPath).parent_path();
  auto said = std::make_shared<std::atomic<bool>>(false);
  incidents::Options o{.statePath = (dir / incidents::stateFileName).string(),
                       .now = std::move(now),
                       .notify = [said](const std::string& title, const std::string& body) {
                         auto st = platform::notifyDesktop("korvane Lab Agent: " + title, body);
                         if (!st && !said->exchange(true)) {
                           base::logf(
                               "ℹ masaüstü bildirimi gösterilemiyor ({}) — olaylar yalnız günlükte",
                               st.error().message());
                         }
                       }};
  return std::make_shared<incidents::Tracker>(std::move(o));
}

size_t refusedResults(outbox::Refused* refused, const std::string& outboxDir) {
  if (refused) return refused->Count();
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(outboxDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().ends_with(outbox::kBadSuffix)) n++;
  }
  return n;
}

outbox::Callbacks withIncidents(outbox::Callbacks cb, std::shared_ptr<incidents::Tracker> tracker,
                                std::shared_ptr<outbox::Refused> refused, std::string outboxDir) {
  cb.OnResult = [next = std::move(cb.OnResult), tracker](
                    const std::string& device, const std::string& sampleID,
                    const std::string& status, int params, int images, const std::string& note) {
    if (next) next(device, sampleID, status, params, images, note);
    tracker->PostSucceeded();
  };
  if (refused) {
    refused->SetObserver([tracker](const outbox::RefusedItem& r) {
      tracker->ResultRefused(r.Device, r.SampleID, r.Reason);
    });
  } else {
    cb.OnFailure = [next = std::move(cb.OnFailure), tracker](const std::string& device,
                                                             const std::string& sampleID,
                                                             const std::string& note) {
      if (next) next(device, sampleID, note);
      tracker->ResultRefused(device, sampleID, note);
    };
  }
  cb.OnStatus = [next = std::move(cb.OnStatus), tracker, refused,
                 dir = std::move(outboxDir)](const outbox::Status& s) {
    if (next) next(s);
    tracker->QueuedResults(s.Pending);
    tracker->RefusedList(refusedResults(refused.get(), dir));
  };
  return cb;
}

incidents::Clock clockFromOffsetFile(std::string path) {
  return [file = std::move(path)] {
    auto now = std::chrono::system_clock::now();
    auto text = base::readFile(file);
    if (!text) return now;
    auto offset = base::parseDuration(base::trimSpace(*text));
    if (!offset) return now;
    return now + std::chrono::duration_cast<std::chrono::system_clock::duration>(*offset);
  };
}

}  // namespace korvane::app
