// PortalServer: an HTTPS stand-in for the reference-lab portal, for tests
// and for running beside the agent by hand. It has the login form with a
// session cookie, the analysis list, analysis pages whose file links call
// handle_file_actions and download PDFs, the order form with test inputs
// and an announcement pop-up, the settings and check-new-reports JSON, a
// Cloudflare-like check page and the wrong-password alert. The browser
// reaches it only through the agent's KORVANE_BROWSER_ARGS seam
// (browserArgs(): the portal host resolved to this server, its test
// certificate accepted by its public key hash). It listens on 127.0.0.1
// only, keeps everything in memory and never logs a password.
//
// All methods are thread-safe.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace korvane::standins::parslab {

struct PortalFile {
  std::string id;       // digits
  std::string name;     // the link text ("42270.pdf")
  std::string content;  // the PDF bytes
  bool stall = false;   // the download sends a little and never finishes
  // The first download of this file sends a little and finishes only when
  // another file is asked for; that other file comes a second after it, so
  // the late file lands while the other one is awaited. Later downloads of
  // it are whole at once.
  bool late = false;
};

struct PortalAnalysis {
  std::string id;      // digits; the row is "analysis-row-<id>"
  std::string number;  // "29387" in "Analiz Kodu #29387 / AD-3743"
  std::string code;    // "AD-3743"; empty: the page shows no code line
  std::vector<std::pair<std::string, std::string>> labels;  // label text → value
  std::vector<PortalFile> files;                            // each gets a view and a download link
  bool pageFails = false;  // its page sends the browser to a maintenance page
};

// What the pages do, chosen per test.
struct Scenario {
  bool cloudflare = false;            // every page is a browser check
  bool loginWithoutPassword = false;  // the login form lacks its password field
  bool fileFunction = true;           // analysis pages define handle_file_actions
  std::string clinicId = "317";       // shown as window.clinicId; empty: nowhere
  std::string announcementTitle = "Bayram tatili";
  std::string announcementBody = "Numuneler 1 Mayıs'ta kabul edilmeyecektir.";
  bool announcementTiny = false;  // the pop-up is smaller than 40 × 40 pixels
  bool listFails = false;  // the full list ("?tab=all") sends the browser to a maintenance page
};

class PortalServer {
 public:
  struct Options {
    std::string certDir;  // where the test certificate is made; empty: a new temporary folder
    int port = 0;         // 0: chosen by the system
    std::string email = "lab@klinik.test";
    std::string password = "Portal-Şifre-2026";
  };

  explicit PortalServer(Options opts);
  PortalServer() : PortalServer(Options{}) {}
  ~PortalServer();  // stops
  PortalServer(const PortalServer&) = delete;
  PortalServer& operator=(const PortalServer&) = delete;

  // Makes the certificate, seeds three analyses and starts serving.
  base::Status start();
  // Wakes held downloads and stops serving; idempotent.
  void stop();

  int port() const;
  // The value for KORVANE_BROWSER_ARGS that points a browser here.
  std::string browserArgs() const;

  Scenario scenario() const;
  void setScenario(Scenario s);

  // The analyses, newest first.
  std::vector<PortalAnalysis> analyses() const;
  void setAnalyses(std::vector<PortalAnalysis> list);
  // Adds a new analysis with one new report file at the top of the list
  // (what the lab does when a report is ready); the new analysis.
  PortalAnalysis addReport();
  // The newest report file id check-new-reports answers (0 without files).
  long long newestReportId() const;

  // How many requests asked for `method` + " " + `path` (query left out).
  int hits(const std::string& methodAndPath) const;
  // How many sign-ins succeeded / were refused.
  int signIns() const;
  int refusedSignIns() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::standins::parslab
