#include "app/capture_mode.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "base/file.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "sniff/sniff.h"

#ifdef _WIN32
#include "base/win32_text.h"
#endif

namespace korvane::app {

std::vector<int> capturePorts(const std::string& portsFlag, const config::Config* cfg) {
  std::vector<int> ports;
  if (base::equalFoldASCII(portsFlag, "all")) return ports;
  if (!portsFlag.empty()) {
    for (std::string_view piece : base::split(portsFlag, ',')) {
      piece = base::trimSpace(piece);
      int port = 0;
      auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), port);
      if (ec == std::errc() && end == piece.data() + piece.size() && port > 0 && port <= 65535)
        ports.push_back(port);
    }
    return ports;
  }
  if (cfg != nullptr) {
    for (const auto& d : cfg->Devices) {
      if (d.Port != 0 && std::find(ports.begin(), ports.end(), d.Port) == ports.end())
        ports.push_back(d.Port);
    }
  }
  if (ports.empty()) ports.push_back(5100);
  return ports;
}

std::string captureRecord(int count, const std::string& src, const std::string& dst,
                          base::SystemTime at, std::string_view msg) {
  return fmt::format("\n===== mesaj #{}  {} -> {}  {}  ({} bayt) =====\n{}\n", count, src, dst,
                     base::rfc3339(at), msg.size(), msg);
}

namespace {

std::string captureFileName() {
  std::time_t now = std::time(nullptr);
  std::tm tm = base::localTime(now).value_or(base::LocalTime{}).tm;
  char buf[64];
  std::strftime(buf, sizeof buf, "capture-%Y%m%d-%H%M%S.hl7log", &tm);
  return buf;
}

std::string portsText(const std::vector<int>& ports) {
  if (ports.empty()) return "TÜM portlar";
  std::vector<std::string> list;
  for (int p : ports)
    list.push_back(std::to_string(p));
  return "portlar=[" + base::join(list, " ") + "]";
}

// The text up to the first line end, at most 80 bytes.
std::string_view firstLine(std::string_view msg) {
  msg = msg.substr(0, msg.find_first_of("\r\n"));
  return msg.substr(0, 80);
}

// The capture file, new or emptied, not inherited by child processes.
int openCaptureFile(const std::string& path) {
#ifdef _WIN32
  return ::_wopen(base::toWide(path).c_str(),
                  _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

// Each record on the disk before the next is awaited; true when written.
bool appendRecord(int fd, const std::string& record) {
#ifdef _WIN32
  const auto size = static_cast<unsigned>(record.size());
  if (::_write(fd, record.data(), size) != static_cast<int>(size)) return false;
  ::_commit(fd);
#else
  if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
    return false;
  ::fdatasync(fd);
#endif
  return true;
}

void closeCaptureFile(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace

base::Status runCapture(const base::Context& ctx, const config::Config* cfg,
                        const std::string& portsFlag, const std::string& dir) {
  std::string iface = cfg != nullptr ? cfg->Interface : "";
  std::vector<int> ports = capturePorts(portsFlag, cfg);
  std::string name = captureFileName();
  std::string path = dir == "." ? name : dir + "/" + name;
  int fd = openCaptureFile(path);
  if (fd < 0)
    return base::fail(
        base::Error::Wrap("yakalama dosyası açılamadı: ", base::osError("open", path, errno)));
  base::logf("YAKALAMA modu — {} → dosya: {}", portsText(ports), name);
  base::logLine(
      "Şimdi cihazdan bir SONUÇ gönderin (mevcut hasta dosyasını LIS'e gönder). Bitince Ctrl+C.");

  // Runs on the capture loop's thread only: no lock needed.
  int count = 0;
  auto onMsg = [&](const std::string& src, const std::string& dst, std::string_view msg) {
    if (msg.find("MSH|") == std::string::npos) return;
    count++;
    std::string record = captureRecord(count, src, dst, std::chrono::system_clock::now(), msg);
    // A failing disk must not stop the capture; the log line still tells.
    (void)appendRecord(fd, record);
    base::logf("yakalandı #{}  {} -> {}  {}", count, src, dst, firstLine(msg));
  };
  auto status = sniff::Capture(ctx, iface, ports, onMsg);
  closeCaptureFile(fd);
  if (!status) return base::fail(base::Error::Wrap("yakalama hatası: ", status.error()));
  return base::ok();
}

base::Status runListInterfaces() {
  auto ifaces = sniff::List();
  if (!ifaces)
    return base::fail(base::Error::Wrap("arayüz listelenemedi: ", ifaces.error()).message() +
                      "\n(pasif yakalama için yakalama destekli sürüm ve kurulu bir Npcap/libpcap "
                      "gerekir)");
  if (ifaces->empty()) {
    base::logLine("Ağ arayüzü bulunamadı (npcap kurulu mu?).");
    return base::ok();
  }
  std::string out = "Ağ arayüzleri (config.json 'interface' alanına Ad'ı yazın):\n";
  for (const auto& i : *ifaces) {
    out += fmt::format("\n• {}\n", i.Name);
    if (!i.Description.empty()) out += fmt::format("    açıklama: {}\n", i.Description);
    if (!i.IPs.empty()) out += fmt::format("    IP: {}\n", base::join(i.IPs, ", "));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return base::ok();
}

}  // namespace korvane::app
