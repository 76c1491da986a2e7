// Checks the Win32 platform layer on a real (or emulated) Windows: the
// secret round trip, starting, listing, reading the command line of, killing
// and waiting for a child, and that the agent's job ends its children when
// the agent is killed while a detached process survives. Prints one line per
// check; exits 1 when any failed.
//
//   platform_probe            run the checks
//   platform_probe sleep ...  (internal) sleep until killed
//   platform_probe parent     (internal) join the job, start a child and a
//                             detached process, print their pids, sleep
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/durable_file.h"
#include "base/file.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "base/win32_text.h"
#include "ingest/http.h"
#include "lisclient/tcp.h"
#include "outbox/durable_file.h"
#include "outbox/lock_file.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "procguard/procguard.h"
#include "sniff/sniff.h"
#include "sysadmin/sysadmin.h"
#include "updater/crypto.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 60s;
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) failures++;
}

std::string selfPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return base::fromWide(std::wstring_view(buf, n));
}

template <typename Pred>
bool eventually(Pred pred) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

platform::ChildSpec self(std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.executable = selfPath();
  spec.args = std::move(args);
  return spec;
}

void checkSecret() {
  auto blob = platform::protectForUser("parola: ş€");
  check(blob.has_value(), "protectForUser");
  if (!blob) return;
  auto back = platform::unprotectForUser(*blob);
  check(back && *back == "parola: ş€", "unprotectForUser gives the secret back");
  // The tail holds the cipher text and its signature.
  std::string altered = *blob;
  altered[altered.size() - 30] ^= 0x5a;
  check(!platform::unprotectForUser(altered).has_value(), "an altered blob fails");
  auto empty = platform::unprotectForUser("");
  check(!empty && empty.error().message() == "boş veri", "empty input fails with \"boş veri\"");
}

void checkChild() {
  auto pid = platform::startChild(self({"sleep", "a b", "q\"x", "c:\\dir\\", ""}));
  check(pid.has_value(), "startChild");
  if (!pid) return;
  check(platform::alive(*pid), "alive while running");
  bool listed = false;
  for (const auto& p : platform::listProcesses()) {
    if (p.pid == *pid)
      listed = p.parentPid == platform::currentPid() && p.exeName == "platform_probe.exe";
  }
  check(listed, "listed with the agent as parent and its executable name");
  auto children = procguard::Children({"PLATFORM_PROBE.EXE"});
  check(std::find(children.begin(), children.end(), *pid) != children.end(),
        "procguard::Children finds it by name, ignoring case");
  check(procguard::NameOf(*pid) == "platform_probe.exe", "procguard::NameOf");
  auto args = platform::commandLineOf(*pid);
  bool same = args && args->size() == 6 && (*args)[1] == "sleep" && (*args)[2] == "a b" &&
              (*args)[3] == "q\"x" && (*args)[4] == "c:\\dir\\" && (*args)[5].empty();
  check(same, "commandLineOf gives the arguments back");
  check(platform::kill(*pid).has_value(), "kill");
  check(platform::waitChild(*pid, kDeadline) == std::optional<int>(1),
        "waitChild gives exit code 1");
  check(!platform::alive(*pid), "not alive after kill");
  check(platform::waitChild(*pid, 1s) == std::optional<int>(-1), "a reaped pid gives -1");
}

void checkText() {
  check(base::toLowerUnicode("KEDİ Çİ") == "kedi çi", "toLowerUnicode maps dotted capital I to i");
  check(base::toUpperUnicode("ıs ğü") == "IS ĞÜ", "toUpperUnicode maps dotless i to I");
  check(base::toLowerUnicode("A\xff\xc3") == "a\xff\xc3", "invalid UTF-8 bytes are kept");
  check(procguard::SameName("MSEDGE.EXE", "msedge.exe"), "SameName ignores case");
  check(!procguard::SameName("İ", "i") && !procguard::SameName("ı", "I"),
        "SameName keeps the Turkish i letters apart from ASCII");
  auto cmd = procguard::MakeCommand("cmd", {"/c", "exit"}).spec.executable;
  check(base::toLowerUnicode(cmd).ends_with("\\cmd.exe"), "MakeCommand finds cmd on PATH: " + cmd);
}

// Against a loopback HTTP server whose root holds probe.txt ("merhaba").
void checkHttp(const std::string& root) {
  auto http = ingest::newHttpClient();
  auto ctx = base::Context::Background();
  auto got = http->get(ctx, root + "probe.txt", {{"X-Probe", "1"}});
  check(got && got->status == 200 && got->body == "merhaba", "WinHTTP GET");
  auto missing = http->get(ctx, root + "yok", {});
  check(missing && missing->status == 404, "WinHTTP: a 404 is a reply, not an error");
  auto posted = http->post(ctx, root + "probe.txt", {{"Content-Type", "application/json"}}, "{}");
  check(posted.has_value() && posted->status >= 400, "WinHTTP POST sends and reads the refusal");
  std::string streamed;
  auto s = http->getStreaming(ctx, root + "probe.txt", {}, [&](int, int64_t, std::string_view p) {
    streamed.append(p);
    return true;
  });
  check(s && streamed == "merhaba", "WinHTTP streamed GET");
  auto cancelled = ctx.WithCancel();
  cancelled.Cancel();
  auto c = http->get(cancelled, root + "probe.txt", {});
  check(!c && base::is(c.error(), base::ErrCanceled), "WinHTTP: a cancelled context ends the call");
  auto refused = http->get(ctx, "http://127.0.0.1:1/", {});
  check(!refused && refused.error().message().starts_with("Get \"http://127.0.0.1:1/\": "),
        "WinHTTP: a refused connection is an error naming the URL: " +
            (refused ? std::string("reply") : refused.error().message()));
}

// Against tests/windows/redirect_server.py: the key goes with a redirect
// on the same server, never with one to another port.
void checkRedirects(const std::string& root) {
  auto http = ingest::newHttpClient();
  auto ctx = base::Context::Background();
  const ingest::Headers key{{"Authorization", "Bearer gizli"}};
  struct Case {
    std::string method, path, want;
  };
  for (const auto& c : std::vector<Case>{{"GET", "baska", "GET yok"},
                                         {"GET", "ayni", "GET Bearer gizli"},
                                         {"POST", "baska", "GET yok"},
                                         {"POST", "ayni", "GET Bearer gizli"}}) {
    auto got = http->request(ctx, c.method, root + c.path, key, "{}");
    check(got && got->status == 200 && got->body == c.want,
          "WinHTTP " + c.method + " /" + c.path + " redirected: " +
              (got ? std::to_string(got->status) + " " + got->body : got.error().message()));
  }
  std::string streamed;
  auto s = http->getStreaming(ctx, root + "baska", key, [&](int, int64_t, std::string_view p) {
    streamed.append(p);
    return true;
  });
  check(s && streamed == "GET yok", "WinHTTP streamed GET redirected to another port: " + streamed);
  auto plain = http->get(ctx, root + "baska", {});
  check(plain && plain->body == "GET yok", "WinHTTP follows redirects of requests without a key");
}

void checkOutboxFiles() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  // Process ids repeat between runs: the tick count keeps the folder new.
  std::string top = base::fromWide(tmp) + "korvane-probe-" + std::to_string(GetCurrentProcessId()) +
                    "-" + std::to_string(GetTickCount64());
  std::string dir = top + "/çıktı kutusu";
  check(outbox::makeDirs(dir).has_value(), "outbox makeDirs with a non-ASCII path");
  auto first = outbox::LockFile::TryLock(dir + "/lock", true);
  auto second = outbox::LockFile::TryLock(dir + "/lock", true);
  check(first && *first && second && !*second, "a held LockFile excludes a second one");
  if (first && *first) (*first)->RemoveAndRelease();
  auto third = outbox::LockFile::TryLock(dir + "/lock", false);
  check(third && !*third, "a removed lock file is not locked again without create");
  check(outbox::writeTemp(dir, "a.tmp", "bir").has_value() &&
            outbox::publishNew(dir, "a.tmp", "a").has_value(),
        "writeTemp and publishNew");
  auto links = outbox::linkCount(dir, "a");
  check(links && *links == 1u, "one name after publishNew");
  auto taken = outbox::writeTemp(dir, "b.tmp", "iki").has_value()
                   ? outbox::publishNew(dir, "b.tmp", "a")
                   : base::Status();
  check(!taken && base::is(taken.error(), outbox::ErrNameTaken), "publishNew never replaces");
  check(outbox::writeDurably(dir, "a", "üç").has_value() && base::readFile(dir + "/a") == "üç",
        "writeDurably replaces whole");
  auto names = outbox::listFiles(dir);
  check(names && names->size() == 2, "listFiles sees the files");
  auto aside = outbox::setAside(dir, "a");
  check(aside && *aside == "a.bad", "setAside");
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(base::toWide(top)), ignored);
}

void checkTcp() {
  auto ln = lisclient::listenTCP("127.0.0.1:0");
  check(ln.has_value(), "listenTCP on loopback");
  if (!ln) return;
  std::string addr = lisclient::localAddr(ln->fd());
  auto ctx = base::Context::Background();
  auto conn = lisclient::dialTCP(ctx, addr, 10s);
  check(conn.has_value(), "dialTCP " + addr);
  if (!conn) return;
  lisclient::Socket peer(
      static_cast<int>(::accept(static_cast<SOCKET>(ln->fd()), nullptr, nullptr)));
  check(peer.valid(), "accept");
  check(
      lisclient::writeAll(conn->fd(), "\x0bMSH|^~\\&\x1c\r", std::chrono::steady_clock::now() + 10s)
          .has_value(),
      "writeAll");
  char buf[64];
  std::string got;
  while (got.size() < 10) {
    auto n = lisclient::readSome(peer.fd(), buf, sizeof buf);
    if (!n || *n == 0) break;
    got.append(buf, *n);
  }
  check(got == "\x0bMSH|^~\\&\x1c\r", "readSome gets the bytes");
  check(lisclient::peerAddr(peer.fd()).starts_with("127.0.0.1:"), "peerAddr");
  conn->close();
  auto eof = lisclient::readSome(peer.fd(), buf, sizeof buf);
  check(eof && *eof == 0, "readSome sees the orderly close");
  peer.close();
  ln->close();
  auto refused = lisclient::dialTCP(ctx, addr, 10s);
  check(
      !refused && refused.error().message() == "dial tcp " + addr + ": connect: connection refused",
      "a refused dial reads as elsewhere: " + (refused ? "connected" : refused.error().message()));
}

// As "schtasks.exe" on PATH: records its arguments (one per line, then
// "--") in KORVANE_FAKE_LOG and exits with KORVANE_FAKE_EXIT, printing a
// refusal when that is not 0.
int fakeTool() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string line;
  for (int i = 1; i < argc; i++)
    line += base::fromWide(argv[i]) + "\n";
  LocalFree(argv);
  line += "--\n";
  if (FILE* f = _wfopen(_wgetenv(L"KORVANE_FAKE_LOG"), L"ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  const wchar_t* code = _wgetenv(L"KORVANE_FAKE_EXIT");
  int rc = code != nullptr ? _wtoi(code) : 0;
  if (rc != 0) std::fprintf(stderr, "  HATA: Erişim engellendi.\r\n");
  return rc;
}

std::wstring tempFolder(const char* tag) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + base::toWide(tag) +
                     std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount64());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// The arguments an elevated program gets from the -ArgumentList items
// (single-quoted, '' for a quote, separated by commas) at the start of
// `list`: Windows PowerShell 5.1 joins them with blanks, unquoted, and the
// program's command line is split by the Windows rules.
std::vector<std::string> elevatedArgs(std::string_view list) {
  std::string joined;
  size_t i = 0;
  while (i < list.size() && list[i] == '\'') {
    std::string item;
    for (i++; i < list.size(); i++) {
      if (list[i] == '\'' && (i + 1 >= list.size() || list[i + 1] != '\'')) break;
      if (list[i] == '\'') i++;
      item += list[i];
    }
    joined += (joined.empty() ? "" : " ") + item;
    i++;
    if (i < list.size() && list[i] == ',') i++;
  }
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(base::toWide("agent.exe " + joined).c_str(), &argc);
  std::vector<std::string> out;
  for (int k = 1; k < argc; k++)
    out.push_back(base::fromWide(argv[k]));
  LocalFree(argv);
  return out;
}

void checkSchtasks() {
  std::wstring dir = tempFolder("korvane-tools-");
  std::wstring agentDir = dir + L"\\ajan klasörü";
  CreateDirectoryW(agentDir.c_str(), nullptr);
  CopyFileW(base::toWide(selfPath()).c_str(), (dir + L"\\schtasks.exe").c_str(), FALSE);
  const wchar_t* oldPath = _wgetenv(L"PATH");
  std::wstring path = dir + L";" + (oldPath != nullptr ? oldPath : L"");
  _wputenv_s(L"PATH", path.c_str());
  std::wstring log = dir + L"\\calls.txt";
  _wputenv_s(L"KORVANE_FAKE_LOG", log.c_str());
  _wputenv_s(L"KORVANE_FAKE_EXIT", L"0");
  auto calls = [&] {
    auto text = base::readFile(base::fromWide(log));
    DeleteFileW(log.c_str());
    return text ? *text : std::string();
  };

  const std::string agent = base::fromWide(agentDir);
  const std::string cfg = base::fromWide(dir) + "\\cfg.json";
  (void)base::replaceFile(cfg, "{}");
  sysadmin::Places where{agent + "\\korvane-agent.exe", ""};
  auto st = sysadmin::Install(cfg, "KLINIK\\vet", where);
  check(st.has_value(), "Install with a fake schtasks");
  check(calls() == "/Create\n/TN\nKorvaneLabAgent\n/TR\nwscript.exe \"" + agent +
                       "\\run-agent-hidden.vbs\"\n/SC\nONLOGON\n/RL\nHIGHEST\n/F\n/"
                       "RU\nKLINIK\\vet\n/IT\n--\n",
        "schtasks /Create command line");
  check(base::readFile(agent + "\\config.json") == "{}",
        "the configuration is copied beside the exe");
  auto bat = base::readFile(agent + "\\run-agent.bat");
  check(bat && bat->find("korvane-agent.exe") != std::string::npos, "run-agent.bat written");
  check(sysadmin::Status().Installed && calls() == "/Query\n/TN\nKorvaneLabAgent\n--\n",
        "Status runs /Query");
  check(sysadmin::StartTask().has_value() && calls() == "/Run\n/TN\nKorvaneLabAgent\n--\n",
        "StartTask runs /Run");
  check(sysadmin::Remove().has_value() &&
            calls() == "/End\n/TN\nKorvaneLabAgent\n--\n/Delete\n/TN\nKorvaneLabAgent\n/F\n--\n",
        "Remove runs /End then /Delete");

  CopyFileW(base::toWide(selfPath()).c_str(), (dir + L"\\powershell.exe").c_str(), FALSE);
  const std::vector<std::string> elevateArgs{"--install",
                                             "--config",
                                             "C:\\Klinik PC\\o'nun \"ayar\"\\config.json",
                                             "--install-user",
                                             "DESKTOP-X\\Klinik PC",
                                             "C:\\Veri Klasörü\\",
                                             ""};
  check(sysadmin::Elevate(elevateArgs).has_value(), "Elevate starts powershell");
  std::string elevated;
  eventually([&] {
    auto text = base::readFile(base::fromWide(log));
    if (text && text->ends_with("--\n")) elevated = *text;
    return !elevated.empty();
  });
  DeleteFileW(log.c_str());
  const std::string head = "-NoProfile\n-Command\nStart-Process -FilePath '" + selfPath() +
                           "' -Verb RunAs -ArgumentList ";
  check(elevated.starts_with(head), "Elevate's PowerShell command: " + elevated);
  check(elevatedArgs(elevated.substr(head.size())) == elevateArgs,
        "the elevated agent gets every argument whole (Windows PowerShell joins the items "
        "with blanks, CommandLineToArgvW splits them): " +
            elevated);

  _wputenv_s(L"KORVANE_FAKE_EXIT", L"1");
  check(!sysadmin::Status().Installed, "a failing /Query means not installed");
  auto run = sysadmin::StartTask();
  check(!run && run.error().message() == "schtasks /Run başarısız: HATA: Erişim engellendi.",
        "a refused /Run reads with the tool's output: " + (run ? "ok" : run.error().message()));
  auto inst = sysadmin::Install(cfg, "", where);
  check(!inst &&
            inst.error().message().starts_with("schtasks /Create başarısız (yönetici gerekir): "),
        "a refused /Create asks for an administrator");
  _wputenv_s(L"PATH", oldPath != nullptr ? oldPath : L"");
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(dir), ignored);
}

std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// RFC 8032 test 2 (one-byte message) and the SHA-256 of "abc".
void checkCrypto() {
  check(updater::sha256Hex("abc") ==
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "sha256Hex");
  const std::string seed =
      unhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  const std::string pub = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string sig = unhex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
      "1d8c"
      "387b2eaeb4302aeeb00d291612bb0c00");
  auto s = updater::ed25519Sign(seed, "\x72");
  check(s && s->signature == sig, "ed25519Sign matches the RFC 8032 vector");
  check(s && std::string(s->publicKey.begin(), s->publicKey.end()) == pub,
        "ed25519Sign derives the public key");
  updater::PublicKey key{};
  std::memcpy(key.data(), pub.data(), 32);
  check(updater::ed25519Verify(key, "\x72", sig), "ed25519Verify accepts the vector");
  check(!updater::ed25519Verify(key, "\x73", sig), "ed25519Verify refuses another message");
  check(updater::encodeBase64("ab") == "YWI=" && updater::decodeBase64("YWI=") == "ab" &&
            !updater::decodeBase64("YW I=") && !updater::decodeBase64("YQ==YQ=="),
        "Base64 both ways, strictly");
}

// Without Npcap (under Wine: with its own capture library turned off) the
// capture library is reported missing, not fatal.
void checkCaptureLibrary() {
  check(!sniff::Installed(), "without Npcap the capture library is not installed");
  auto list = sniff::List();
  check(!list && list.error().message().starts_with("libpcap yüklenemedi: wpcap.dll"),
        "List says the library cannot be loaded: " +
            (list ? std::string("listed") : list.error().message()));
}

void checkJob() {
  HANDLE r = nullptr, w = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (!CreatePipe(&r, &w, &sa, 0)) return check(false, "CreatePipe");
  auto spec = self({"parent"});
  spec.stdoutHandle = reinterpret_cast<platform::Handle>(w);
  // Started outside any job of ours, as the agent itself is.
  auto parent = platform::startDetached(spec);
  CloseHandle(w);
  check(parent.has_value(), "start the guarded parent");
  if (!parent) return;
  char buf[128] = {};
  DWORD n = 0;
  ReadFile(r, buf, sizeof buf - 1, &n, nullptr);
  CloseHandle(r);
  long long child = 0, detached = 0;
  if (std::sscanf(buf, "%lld %lld", &child, &detached) != 2)
    return check(false, "parent reports its children: " + std::string(buf));
  check(platform::alive(child) && platform::alive(detached), "parent's children run");
  check(platform::kill(*parent).has_value(), "kill the parent");
  check(eventually([&] { return !platform::alive(child); }), "its child ends with it (job)");
  check(platform::alive(detached), "its detached process survives");
  (void)platform::kill(detached);
}

int parentMode() {
  if (auto st = platform::adoptOrphans(); !st) {
    std::printf("adoptOrphans: %s\n", st.error().message().c_str());
    return 1;
  }
  auto child = platform::startChild(self({"sleep"}));
  auto detached = platform::startDetached(self({"sleep"}));
  if (!child || !detached) {
    std::printf("start failed\n");
    return 1;
  }
  std::printf("%lld %lld\n", static_cast<long long>(*child), static_cast<long long>(*detached));
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = base::toLowerUnicode(selfPath());
  if (self.ends_with("\\schtasks.exe") || self.ends_with("\\powershell.exe")) return fakeTool();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sleep") {
    Sleep(static_cast<DWORD>(std::chrono::milliseconds(kDeadline * 5).count()));
    return 0;
  }
  if (mode == "parent") return parentMode();
  checkText();
  checkSecret();
  checkChild();
  checkJob();
  checkOutboxFiles();
  checkTcp();
  checkSchtasks();
  checkCrypto();
  checkCaptureLibrary();
  // Only loopback: the probe must never reach past this machine.
  if (const char* root = std::getenv("KORVANE_PROBE_HTTP");
      root != nullptr && std::string_view(root).starts_with("http://127.0.0.1:"))
    checkHttp(root);
  if (const char* root = std::getenv("KORVANE_PROBE_REDIRECT");
      root != nullptr && std::string_view(root).starts_with("http://127.0.0.1:"))
    checkRedirects(root);
  std::printf("%s\n", failures == 0 ? "all platform checks passed" : "platform checks FAILED");
  return failures == 0 ? 0 : 1;
}
