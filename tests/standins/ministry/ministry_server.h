// MinistryServer: an HTTPS stand-in for the ministry's web applications,
// for tests and for running beside the agent by hand. One server answers for
// the HBS application, the HBS portal and the e-Devlet sign-in, told apart
// by the Host header; the browser reaches it only through the agent's
// KORVANE_BROWSER_ARGS seam (browserArgs() gives the value: every host name
// resolved to this server, and its test certificate accepted by its public
// key hash). It listens on 127.0.0.1 only.
//
// Pages are modules (pages.h): each registers its routes on a host; the
// shared kit (kit.h) gives them the ASP.NET-like postback manager,
// notification panels and dialogs. The Scenario switches behaviour per test.
// All methods are thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ats_scenario.h"
#include "base/error.h"
#include "receipt_scenario.h"
#include "stock_scenario.h"

namespace korvane::standins::ministry {

struct Request {
  std::string host;  // without a port
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;  // query and form fields
  std::string cookie;                              // the Cookie header
  std::string body;

  std::string param(const std::string& name, const std::string& fallback = "") const;
  bool hasCookie(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // Location, Set-Cookie, ...
  std::chrono::milliseconds delay{0};                        // waited (until stop) before answering
  bool neverFinish = false;  // send the headers, then hold the body until stop
  size_t heldLength = 0;     // with neverFinish: announce this length, send body, then hold
  bool breakOff = false;     // announce a body, send none and close: the request fails

  static Reply redirect(const std::string& location);
  static Reply json(std::string body);
};

// A notification the panels show: kind "Error", "Warning", "Success", "Info".
struct PanelNote {
  std::string kind;
  std::string text;
};

// What the pages do, chosen per test.
struct Scenario {
  std::string rootRedirect;     // the application root sends everyone here when set
  int autoSignInMs = -1;        // the portal forwards to e-Devlet, which signs in after this
  bool rememberSignIn = false;  // the sign-in cookie outlives the browser (kept for a day)
  // The veterinarian at the e-Reçete or vaccine form (doctor_pages.cpp): the form asks
  // the stand-in every 300 ms whether to press save; doctorPress answers
  // "press" once.
  bool doctorWatches = false;
  bool doctorPress = false;
  std::vector<PanelNote> notifications;  // in the panels after every postback
  int postbackMs = 300;                  // how long a partial postback keeps the manager busy
  int postbackTimeoutMs = 0;             // the page aborts a partial postback after this (0: never)
  int gridRows = -1;         // a postback fills the page's grid with this many rows (0: none found)
  int searchMs = 200;        // a popup search answers after this
  bool searchHangs = false;  // a popup search never finishes loading
  ReceiptScenario receipt;   // the e-Reçete pages
  AtsScenario ats;           // the ATS vaccine certificate pages
  StockScenario stock;       // the İTS application and the ATS stock page
};

using Handler = std::function<Reply(const Request&)>;

// A document the stand-in ministry created (a saved prescription, a vaccine
// record): what the tests check so that no submission makes two.
struct CreatedDocument {
  std::string kind;           // "recete", "asi"
  std::string serial;         // the number the detail page shows
  std::string animal;         // the animal's chip or tag as the form held it
  std::string treatmentDate;  // as the form held it ("13.07.2026")
  std::chrono::system_clock::time_point createdAt;
};

class MinistryServer {
 public:
  struct Options {
    std::string certDir;  // where the test certificate is made; empty: a new temporary folder
    int port = 0;         // 0: chosen by the system
  };

  explicit MinistryServer(Options opts);
  MinistryServer() : MinistryServer(Options{}) {}
  ~MinistryServer();  // stops
  MinistryServer(const MinistryServer&) = delete;
  MinistryServer& operator=(const MinistryServer&) = delete;

  // Makes the certificate, registers every page module and starts serving.
  base::Status start();
  // Wakes delayed and held replies and stops serving; idempotent.
  void stop();

  int port() const;
  // The value for KORVANE_BROWSER_ARGS that points a browser here.
  std::string browserArgs() const;

  // Routes: `path` on `host` ("*" for any host) and method.
  void route(const std::string& host, const std::string& method, const std::string& path,
             Handler h);

  Scenario scenario() const;
  void setScenario(Scenario s);

  // Records a new document with a fresh serial number (never given twice
  // by this server) and returns it. The record lives in the server, so it
  // outlasts a browser killed in the middle of the request.
  CreatedDocument createDocument(const std::string& kind, const std::string& animal,
                                 const std::string& treatmentDate);
  // Every document created so far, oldest first.
  std::vector<CreatedDocument> documents() const;
  // Called (outside the server's lock) with every document list after a
  // document was created; one listener, set before start.
  void onDocumentsChanged(std::function<void(const std::vector<CreatedDocument>&)> fn);

  // A new view state for a postback: changes on every call.
  std::string nextViewState(size_t length = 64);
  // Sleeps `d` or until stop; false when stopped.
  bool sleep(std::chrono::milliseconds d);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::standins::ministry
