// Wire records of the clinic server's laboratory API: the reply to the POST
// calls, a registered device, and one report file of the reference-lab
// fetcher. Plain records; field comments give the JSON keys.
#pragma once

#include <map>
#include <string>

namespace korvane::ingest {

// The server's reply to a POST call.
struct Response {
  bool OK = false;        // "ok"
  std::string Status;     // "status"
  std::string RequestID;  // "request_id"
  std::string InboundID;  // "inbound_id"
  std::string Error;      // "error"
};

// One device registered on the server.
struct ServerDevice {
  std::string ID;       // "id"
  std::string Name;     // "name"
  std::string LabType;  // "lab_type"
};

// One downloaded report file, uploaded as it is.
struct ReportUpload {
  std::string AnalysisID;                   // "analysis_id"
  std::string Code;                         // "code", omitted when empty
  std::string FileID;                       // "file_id"
  std::string FileName;                     // "file_name"
  std::string ContentType;                  // "content_type"
  std::string DataBase64;                   // "data_base64"
  std::map<std::string, std::string> Meta;  // "meta", omitted when empty
};

}  // namespace korvane::ingest
