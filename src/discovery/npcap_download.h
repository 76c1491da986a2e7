// The Npcap installer download: fetches the installer from the vendor over
// HTTPS, checks its SHA-256 digest and leaves it as "npcap-installer.exe" in
// the working directory for the console to start. The file appears under
// that name only once it is complete and its digest matched; a rejected
// download is deleted. Thread-safe: concurrent downloads write temporaries
// of their own and the last complete one stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "ingest/http.h"

namespace korvane::discovery {

// Npcap 1.79 as published by its vendor.
inline constexpr const char* NpcapURL = "https://npcap.com/dist/npcap-1.79.exe";
inline constexpr const char* NpcapSHA256 =
    "a95577ebbc67fc45b319e2ef3a55f4e9b211fe82ed4cb9d8be6b1a9e2425ce53";
inline constexpr const char* npcapFileName = "npcap-installer.exe";
inline constexpr std::chrono::seconds npcapDownloadTimeout{300};

// The installer is about 1 MiB; a body past this is no installer and is not
// read further.
inline constexpr int64_t maxInstallerBytes = 32LL << 20;
inline const base::Error ErrInstallerTooLarge =
    base::Error::Sentinel("npcap indirmesi boyut sınırını aştı — kurulum dosyası değil, silindi");

// The downloaded file is not the expected installer.
inline const base::Error ErrDigestMismatch =
    base::Error::Sentinel("kurulum dosyasının SHA-256 özeti beklenenle uyuşmuyor");

// One installer to fetch.
struct InstallerSource {
  std::string url;
  std::string sha256;  // lower-case hexadecimal
  std::string path;    // where the checked file goes
  int64_t maxBytes = maxInstallerBytes;
};

// GETs src.url and, when the answer is 200 and the body's digest is
// src.sha256, puts it at src.path (replacing an earlier file); returns the
// path. Errors: "npcap indirilemedi: ..." (transport), "npcap indirme http
// <status>", "dosya oluşturulamadı: ...", "indirme yazılamadı: ...",
// ErrInstallerTooLarge (the body is written to a temporary as it arrives,
// up to src.maxBytes), and a
// text wrapping ErrDigestMismatch, after which no file of this download is
// left.
base::Result<std::string> downloadInstaller(const base::Context& ctx, ingest::HttpClient& http,
                                            const InstallerSource& src);

// "npcap-installer.exe" in the working directory, or in the system's
// temporary directory when the working directory cannot be determined.
std::string npcapInstallerPath();

// Downloads NpcapURL to npcapInstallerPath() with an HTTP client limited to
// npcapDownloadTimeout, checked against NpcapSHA256.
base::Result<std::string> DownloadNpcap();

// The console's download operation on this platform: DownloadNpcap where the
// capture library comes with the Npcap installer; elsewhere an operation
// that downloads nothing and explains which system package to install.
std::function<base::Result<std::string>()> npcapDownloadOperation();

}  // namespace korvane::discovery
