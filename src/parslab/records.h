// What the portal reading returns: plain records with the JSON keys the
// worker, the fetch command and the server use. Plain values; copy freely.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace korvane::parslab {

// One row of the analysis list (newest first on the portal).
struct AnalysisRow {
  std::string ID;    // "id": digits from the row element's id
  std::string Text;  // "text": visible text, white space collapsed, at most 200 characters
};

// One report file offered on an analysis page.
struct ReportFile {
  std::string FileID;  // "file_id"
  std::string Name;    // "name": the link text (usually the file name); may be empty
};

// What the worker needs of one analysis.
struct AnalysisDetail {
  std::string AnalysisID;                   // "analysis_id": the id asked for
  std::string Code;                         // "code": "AD-3743" or empty
  std::vector<ReportFile> Reports;          // "reports": one per file id, ascending
  std::map<std::string, std::string> Meta;  // "meta": patient details
};

// A diagnostic picture of an analysis page, for a person to read.
struct DetailDump {
  std::string URL;
  std::string Title;
  std::vector<ReportFile> Reports;
  std::vector<std::string> WireIDs;
  std::vector<std::map<std::string, std::string>> Clicks;
  std::vector<std::map<std::string, std::string>> Links;
  std::vector<std::string> Snippets;
  std::string Text;      // "page_text"
  std::string InfoHTML;  // "info_html"
};

// A file the browser saved.
struct DownloadedFile {
  std::string Name;   // the file name in the directory
  std::string Path;   // directory joined with the name
  int64_t Bytes = 0;  // its size
};

// One orderable test of the order form.
struct CatalogItem {
  std::string TestID;
  std::string Name;
  double Price = 0;
  std::string CategorySlug;
};

// The clinic's commercial settings as the portal's settings address gives them.
struct ClinicSettings {
  std::string PaymentType;
  double DiscountPercentage = 0;
  double BranchDiscountPercentage = 0;
  double ClinicDebtAmount = 0;
  bool CollectDebtOnAnalysis = false;
  bool NoCourierFee = false;
  bool DoublePricing = false;
  std::string CourierFee;
};

// A pop-up notice on the order form. Hash tells notices apart.
struct Announcement {
  std::string Title;
  std::string Body;
  std::string Hash;  // 16 lower-case hexadecimal digits
};

// The first 16 hexadecimal digits of SHA-256 over title, one zero byte, body.
std::string announcementHash(const std::string& title, const std::string& body);

// Decoders of the page scripts' JSON text (and the portal's settings). They
// refuse documents nested too deep, and values of the wrong type; the error
// text is the reader's.
base::Result<std::vector<AnalysisRow>> decodeRows(const std::string& text);
base::Result<AnalysisDetail> decodeDetail(const std::string& text);
base::Result<DetailDump> decodeDump(const std::string& text);
base::Result<std::vector<CatalogItem>> decodeCatalog(const std::string& text);
base::Result<ClinicSettings> decodeSettings(const std::string& text);
base::Result<Announcement> decodeAnnouncement(const std::string& text);

// The records as JSON with their keys, in the order listed above.
nlohmann::ordered_json toJSON(const AnalysisRow& r);
nlohmann::ordered_json toJSON(const AnalysisDetail& d);
nlohmann::ordered_json toJSON(const DetailDump& d);
nlohmann::ordered_json toJSON(const DownloadedFile& f);
nlohmann::ordered_json toJSON(const CatalogItem& c);
nlohmann::ordered_json toJSON(const ClinicSettings& s);
nlohmann::ordered_json toJSON(const Announcement& a);

}  // namespace korvane::parslab
