// Checks the facilities of the modules ported to Windows after the platform
// layer, on a real (or emulated) Windows: the socket layer over loopback and
// the console's HTTP server on it, discovery's files and dial, the browser
// profile lock, the updater's swap of a running executable, the DevTools
// pipes and a browser launch against a stand-in browser (this program).
// Prints one line per check; exits 1 when any failed.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/durable_file.h"
#include "base/file.h"
#include "base/unicode_case.h"
#include "base/win32_text.h"
#include "browserlock/browserlock.h"
#include "cdp/browser.h"
#include "cdp/pipe_io.h"
#include "discovery/discovery.h"
#include "discovery/sha256.h"
#include "discovery/staged_file.h"
#include "ministry/find_browser.h"
#include "parslab/creds.h"
#include "parslab/records.h"
#include "parslab/worker_config.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/search_path.h"
#include "platform/socket.h"
#include "platform/user.h"
#include "procguard/procguard.h"
#include "state/store.h"
#include "sysadmin/windows_texts.h"
#include "updater/crypto.h"
#include "updater/swap.h"
#include "webui/server.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

constexpr int kDeadlineMs = 60'000;
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) failures++;
}

// Winsock reports an orderly close as POLLHUP alone: any event means that
// a read will not wait.
bool readable(int fd, int timeoutMs) {
  auto p = platform::pollEntry(fd, POLLIN);
  return platform::pollSockets(&p, 1, timeoutMs) == 1 && p.revents != 0;
}

int dialLoopback(int port) {
  int fd = platform::openStreamSocket(AF_INET, false);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 &&
      ::connect(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    platform::closeSocket(fd);
    return -1;
  }
  return fd;
}

void checkSockets() {
  auto ln = platform::listenLoopbackTCP(0);
  check(ln && ln->port > 0, "listenLoopbackTCP on a free port");
  if (!ln) return;
  auto again = platform::listenLoopbackTCP(ln->port);
  check(!again && again.error().message().starts_with("bind 127.0.0.1:" + std::to_string(ln->port) +
                                                      ": "),
        "a second listener on the same port is refused (address already in use): " +
            (again ? std::string("bound") : again.error().message()));
  if (again) platform::closeSocket(again->fd);
  check(platform::setNonBlocking(ln->fd), "setNonBlocking");
  int none = platform::acceptNonBlocking(ln->fd);
  check(none < 0 && platform::wouldBlock(platform::socketError()),
        "acceptNonBlocking with nobody waiting would block");

  int client = dialLoopback(ln->port);
  check(client >= 0, "a client connects");
  check(readable(ln->fd, kDeadlineMs), "poll sees the waiting connection");
  int peer = platform::acceptNonBlocking(ln->fd);
  check(peer >= 0, "acceptNonBlocking takes it");
  auto listening = platform::isListening(ln->fd);
  auto notListening = platform::isListening(peer);
  check(listening && *listening && notListening && !*notListening,
        "isListening tells the listener from a connection");

  char buf[16] = {};
  check(platform::recvSome(peer, buf, sizeof buf) < 0 &&
            platform::wouldBlock(platform::socketError()),
        "an accepted socket is non-blocking");
  check(platform::sendSome(client, "merhaba", 7, false) == 7, "the client sends");
  check(readable(peer, kDeadlineMs) && platform::recvSome(peer, buf, sizeof buf) == 7 &&
            std::string(buf, 7) == "merhaba",
        "the peer receives the bytes");
  check(platform::sendSome(peer, "tamam", 5, true) == 5, "the peer answers without waiting");
  long got = readable(client, kDeadlineMs) ? platform::recvSome(client, buf, sizeof buf) : -1;
  check(got == 5 && std::string(buf, 5) == "tamam", "the client receives the answer");
  platform::closeSocket(client);
  check(readable(peer, kDeadlineMs) && platform::recvSome(peer, buf, sizeof buf) == 0,
        "the peer sees the orderly close");
  platform::closeSocket(peer);

  auto pair = platform::openWakePair();
  check(pair.has_value(), "openWakePair");
  if (pair) {
    check(!readable(pair->readEnd, 0), "a wake pair starts quiet");
    platform::wake(pair->writeEnd);
    platform::wake(pair->writeEnd);
    check(readable(pair->readEnd, kDeadlineMs), "wake makes it readable");
    platform::drainWake(pair->readEnd);
    check(!readable(pair->readEnd, 0), "drainWake empties it");
    platform::closeWakePair(*pair);
    check(pair->readEnd < 0 && pair->writeEnd < 0, "closeWakePair");
  }
  platform::closeSocket(ln->fd);
}

// The instrument listener's way: a blocking listener whose connections are
// taken one by one as they come.
void checkAcceptConnection() {
  auto ln = platform::listenLoopbackTCP(0);
  check(ln.has_value(), "a blocking loopback listener");
  if (!ln) return;
  int client = dialLoopback(ln->port);
  int peer = client >= 0 ? platform::acceptConnection(ln->fd) : -1;
  check(peer >= 0, "acceptConnection takes a waiting connection");
  char buf[16] = {};
  check(peer >= 0 && platform::sendSome(client, "MSH|", 4, false) == 4 &&
            readable(peer, kDeadlineMs) && platform::recvSome(peer, buf, sizeof buf) == 4 &&
            std::string(buf, 4) == "MSH|",
        "the accepted connection receives the bytes");
  platform::closeSocket(client);
  platform::closeSocket(peer);
  platform::closeSocket(ln->fd);
}

// Sends `request` on a new connection and reads the answer until the
// server closes it.
std::string askConsole(int port, const std::string& request) {
  int fd = dialLoopback(port);
  if (fd < 0) return "no connection";
  platform::sendSome(fd, request.data(), request.size(), false);
  std::string out;
  char buf[4096];
  while (readable(fd, kDeadlineMs)) {
    long n = platform::recvSome(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  platform::closeSocket(fd);
  return out;
}

void checkConsoleServer() {
  auto ln = webui::ListenLoopback(0);
  check(ln.has_value(), "webui::ListenLoopback");
  if (!ln) return;
  webui::Server server;
  server.Store = std::make_shared<state::Store>("9.8.7", false);
  auto served = std::async(std::launch::async, [&] { return server.Serve(ln->fd); });
  std::string host = "127.0.0.1:" + std::to_string(ln->port);

  auto status = askConsole(
      ln->port, "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  check(status.starts_with("HTTP/1.1 200 OK\r\n") &&
            status.find("\"version\":\"9.8.7\"") != std::string::npos,
        "the console serves /api/status over loopback");
  auto foreign = askConsole(ln->port,
                            "GET /api/status HTTP/1.1\r\nHost: example.com\r\n"
                            "Connection: close\r\n\r\n");
  check(foreign.starts_with("HTTP/1.1 403 "), "another host name is refused");

  // A keep-alive connection left open between requests must not hold Stop.
  int idle = dialLoopback(ln->port);
  std::string req = "GET /logo.png HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  platform::sendSome(idle, req.data(), req.size(), false);
  char buf[512];
  check(readable(idle, kDeadlineMs) && platform::recvSome(idle, buf, sizeof buf) > 0,
        "a keep-alive request is answered");
  server.Stop();
  bool ended = served.wait_for(std::chrono::milliseconds(kDeadlineMs)) == std::future_status::ready;
  check(ended && served.get().has_value(), "Stop ends Serve with success");
  platform::closeSocket(idle);
}

std::string tempDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buf);
  std::wstring dir =
      std::wstring(buf, n) + L"korvane-modül-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return base::fromWide(dir);
}

void checkDiscovery() {
  auto ln = platform::listenLoopbackTCP(0);
  check(ln && discovery::tcpDial("127.0.0.1", ln->port, std::chrono::milliseconds(kDeadlineMs)),
        "tcpDial reaches a loopback listener");
  if (ln) platform::closeSocket(ln->fd);
  // The port was just freed: nothing listens there now.
  check(ln && !discovery::tcpDial("127.0.0.1", ln->port, std::chrono::milliseconds(kDeadlineMs)),
        "tcpDial to a closed port fails");

  std::string dir = tempDir();
  std::string dest = dir + "\\npcap.exe";
  std::string tmp = discovery::stagingPathFor(dest);
  {
    auto staged = discovery::StagedFile::create(tmp);
    check(staged && (*staged)->write("ab") && (*staged)->write("c") && (*staged)->finish(),
          "a staged file written in pieces under a non-ASCII folder");
  }
  auto again = discovery::StagedFile::create(tmp);
  check(!again && again.error().message().starts_with("dosya oluşturulamadı: open "),
        "a staged file never opens an existing file");
  auto digest = discovery::sha256File(tmp);
  check(digest && *digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "sha256File gives the SHA-256 of the file");
  check(base::replaceFile(dest, "old").has_value(), "an older file at the destination");
  check(discovery::publishStaged(tmp, dest).has_value() && base::readFile(dest) == "abc",
        "publishStaged replaces the destination");
  auto gone = discovery::sha256File(tmp);
  check(!gone && base::is(gone.error(), base::ErrNotExist), "the temporary is gone");
  DeleteFileW(base::toWide(dest).c_str());
  RemoveDirectoryW(base::toWide(dir).c_str());
}

void checkProfileLock() {
  std::string dir = tempDir();
  std::string profile = dir + "\\profil";
  auto ctx = base::Context::Background();
  auto first = browserlock::Acquire(ctx, profile, "probe", 1ms);
  check(first.has_value(), "Acquire takes a free profile lock");
  auto second = browserlock::Acquire(ctx, profile, "probe", 1ms);
  check(!second && base::is(second.error(), browserlock::ErrBusy),
        "the lock held twice gives ErrBusy");
  auto owner = browserlock::readLock(profile + ".lock");
  check(owner && owner->first == static_cast<platform::Pid>(GetCurrentProcessId()),
        "the lock file names this process");
  if (first) first->Release();
  auto third = browserlock::Acquire(ctx, profile, "probe", 1ms);
  check(third.has_value(), "a released lock is taken again at once");
  if (third) third->Release();

  // A lock left by a process that no longer runs is taken over.
  check(base::replaceFile(profile + ".lock", "4000000000\n2026-01-01T00:00:00Z\n").has_value(),
        "a lock file of a dead process");
  auto taken = browserlock::Acquire(ctx, profile, "probe", std::chrono::milliseconds(kDeadlineMs));
  check(taken.has_value(), "a dead owner's lock is taken over");
  if (taken) taken->Release();
  check(GetFileAttributesW(base::toWide(profile + ".lock").c_str()) == INVALID_FILE_ATTRIBUTES,
        "Release removes the lock file");
  RemoveDirectoryW(base::toWide(dir).c_str());
}

bool exists(const std::string& path) {
  return GetFileAttributesW(base::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The signature library of this build cannot take a message over 64 KiB in
// one piece and would end the process on one: such data is refused, and the
// agent goes on.
void checkLongSignedData() {
  const std::string seed(32, '\x07');
  const std::string small(60000, 'a'), big(70000, 'a');
  auto sig = updater::ed25519Sign(seed, small);
  check(sig && updater::ed25519Verify(sig->publicKey, small, sig->signature),
        "Ed25519 signs and verifies 60,000 bytes");
  check(!updater::ed25519Sign(seed, big), "Ed25519 refuses to sign 70,000 bytes");
  check(sig && !updater::ed25519Verify(sig->publicKey, big, sig->signature),
        "Ed25519 refuses to verify 70,000 bytes, and the process lives on");
}

// A running executable is swapped for a new one: the old one keeps running
// under its second name and goes once it has ended.
void checkSwap() {
  auto self = updater::executablePath();
  check(self && base::toLowerUnicode(*self).ends_with("\\module_probe.exe"),
        "executablePath names this program");
  if (!self) return;
  std::string dir = tempDir();
  std::string exe = dir + "\\korvane-agent.exe";
  std::string old = dir + "\\" + updater::oldExeName;
  auto image = base::readFile(*self);
  check(image && base::replaceFile(exe, *image).has_value(), "a copy of the probe to run");
  platform::ChildSpec spec;
  spec.executable = exe;
  spec.args = {"sleep"};
  auto running = platform::startChild(spec);
  check(running.has_value(), "the copy runs");
  if (!running) return;
  auto swapped = updater::swapBinary("yeni sürüm", exe);
  check(swapped.has_value(), "swapBinary replaces a running executable" +
                                 (swapped ? std::string() : ": " + swapped.error().message()));
  check(base::readFile(exe) == "yeni sürüm", "the path holds the new executable");
  check(base::readFile(old) == *image, "the old executable is kept beside it");
  check(!exists(dir + "\\" + updater::newExeName), "no new file is left behind");
  check(platform::alive(*running), "the old program keeps running");
  (void)platform::kill(*running);
  (void)platform::waitChild(*running, std::chrono::milliseconds(kDeadlineMs));
  // Windows may hold the image a moment after the process ended.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  for (;;) {
    updater::removeOldBinary(exe);
    if (!exists(old) || std::chrono::steady_clock::now() > end) break;
    Sleep(50);
  }
  check(!exists(old), "removeOldBinary removes it once it has ended");

  // A second swap over a kept old file that is gone now.
  check(updater::swapBinary("üçüncü", exe).has_value() && base::readFile(exe) == "üçüncü" &&
            base::readFile(old) == "yeni sürüm",
        "a second swap keeps the previous one");
  DeleteFileW(base::toWide(exe).c_str());
  DeleteFileW(base::toWide(old).c_str());
  RemoveDirectoryW(base::toWide(dir).c_str());
}

// The restart loop after an update cut off between its two renames (no
// executable at the path): it moves the new file, or failing that the old
// one, into place and runs it. This program stands in for the agent.
void checkRestartLoopRestores() {
  struct Case {
    const char* what;
    std::vector<const char*> present;
    const char* moved;
  };
  const std::vector<Case> cases{
      {"the new file", {updater::newExeName, updater::oldExeName}, updater::newExeName},
      {"the old file", {updater::oldExeName}, updater::oldExeName},
  };
  auto image = base::readFile(*updater::executablePath());
  if (!image) return check(false, "read this program");
  for (const auto& c : cases) {
    std::string dir = tempDir();
    for (const char* name : c.present)
      (void)base::replaceFile(dir + "\\" + name, *image);
    (void)base::replaceFile(dir + "\\config.json", "{}");
    const std::string bat = dir + "\\run-agent.bat";
    (void)base::replaceFile(bat,
                            sysadmin::windows::batScript("korvane-agent.exe", updater::newExeName,
                                                         updater::oldExeName));
    auto loop = procguard::MakeCommand("cmd", {"/c", bat}).Start();
    check(loop.has_value(), "the restart loop starts");
    if (!loop) continue;
    const std::string log = dir + "\\agent.log";
    bool ran = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (!ran && std::chrono::steady_clock::now() < end) {
      auto text = base::readFile(log);
      ran = text && text->find("ajan çalıştı") != std::string::npos;
      if (!ran) Sleep(50);
    }
    (void)platform::kill(*loop);
    (void)platform::waitChild(*loop, std::chrono::milliseconds(kDeadlineMs));
    check(ran, std::string("the loop runs the agent again from ") + c.what);
    check(base::readFile(dir + "\\korvane-agent.exe") == *image && !exists(dir + "\\" + c.moved),
          std::string("the executable is back in place, moved from ") + c.what);
    if (c.present.size() > 1)
      check(exists(dir + "\\" + updater::oldExeName), "the old file stays beside it");
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(base::toWide(dir)), ignored);
  }
}

// A stand-in browser: speaks the DevTools pipe over the handles named by
// --remote-debugging-io-pipes, answering every command with its id, and
// ends on "Browser.close" or at the end of its input. Its standard output
// says which handles it got.
int fakeBrowser(std::string_view handles) {
  auto comma = handles.find(',');
  if (comma == std::string_view::npos) return 2;
  auto in = static_cast<platform::Handle>(std::stoll(std::string(handles.substr(0, comma))));
  auto out = static_cast<platform::Handle>(std::stoll(std::string(handles.substr(comma + 1))));
  std::printf("sahte tarayıcı: %lld,%lld\n", static_cast<long long>(in),
              static_cast<long long>(out));
  std::fflush(stdout);
  std::string buf;
  char chunk[4096];
  for (;;) {
    auto got = cdp::readSome(in, chunk, sizeof chunk);
    if (!got || *got == 0) return 3;
    buf.append(chunk, *got);
    for (size_t nul; (nul = buf.find('\0')) != std::string::npos;) {
      std::string msg = buf.substr(0, nul);
      buf.erase(0, nul + 1);
      auto idAt = msg.find("\"id\":");
      if (idAt == std::string::npos) continue;
      long long id = std::atoll(msg.c_str() + idAt + 5);
      std::string reply =
          "{\"id\":" + std::to_string(id) + ",\"result\":{\"product\":\"Sahte/1.0\"}}";
      reply.push_back('\0');
      if (!cdp::writeAll(out, reply)) return 4;
      if (msg.find("\"Browser.close\"") != std::string::npos) return 0;
    }
  }
}

void checkPipes() {
  auto p = cdp::makePipe();
  auto wake = cdp::makePipe();
  check(p && wake, "makePipe");
  if (!p || !wake) return;
  check(cdp::writeAll(p->write, "abc").has_value(), "writeAll");
  auto readable = cdp::waitReadable(p->read, wake->read);
  check(readable && *readable, "waitReadable sees data");
  char buf[8];
  auto got = cdp::readSome(p->read, buf, sizeof buf);
  check(got && *got == 3 && std::string_view(buf, 3) == "abc", "readSome gets it");
  // A waiter on an empty pipe is woken from another thread.
  auto waiting =
      std::async(std::launch::async, [&] { return cdp::waitReadable(p->read, wake->read); });
  (void)cdp::writeAll(wake->write, "x");
  bool ended =
      waiting.wait_for(std::chrono::milliseconds(kDeadlineMs)) == std::future_status::ready;
  auto woken = ended ? waiting.get() : base::Result<bool>(true);
  check(woken && !*woken, "the wake pipe ends waitReadable");
  cdp::closeHandle(p->write);
  got = cdp::readSome(p->read, buf, sizeof buf);
  check(got && *got == 0, "readSome sees the end of the pipe");
  cdp::closeHandle(p->read);
  cdp::closeHandle(wake->read);
  cdp::closeHandle(wake->write);
}

void checkBrowserLaunch() {
  auto self = updater::executablePath();
  if (!self) return check(false, "executablePath");
  cdp::LaunchOptions opts;
  opts.executable = *self;
  opts.userDataDir = tempDir();
  opts.closeGrace = std::chrono::milliseconds(kDeadlineMs);
  auto ctx = base::Context::Background().WithTimeout(std::chrono::milliseconds(kDeadlineMs));
  auto browser = cdp::Browser::Launch(ctx, opts);
  check(browser.has_value(), "Launch speaks to the browser over the handles it was given" +
                                 (browser ? std::string() : ": " + browser.error().message()));
  if (!browser) return;
  auto version = (*browser)->session().call(ctx, "Browser.getVersion");
  check(version && version->value("product", "") == "Sahte/1.0", "a command is answered");
  HANDLE proc =
      OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>((*browser)->pid()));
  BOOL inJob = FALSE;
  check(proc && IsProcessInJob(proc, nullptr, &inJob) && inJob,
        "the browser runs in the agent's job");
  if (proc) CloseHandle(proc);
  check((*browser)->close() == std::optional<int>(0), "close ends it through Browser.close");
  check((*browser)->output().starts_with("sahte tarayıcı: "), "its output is collected");
  RemoveDirectoryW(base::toWide(opts.userDataDir).c_str());
}

void checkRegularFile() {
  std::string dir = tempDir();
  std::string file = dir + "\\rapor.csv";
  auto plain = base::replaceFile(file, "a;b") ? platform::readRegularFile(file)
                                              : base::Result<std::string>(base::fail("yazılamadı"));
  check(plain && *plain == "a;b", "readRegularFile reads a plain file");
  auto folder = platform::readRegularFile(dir);
  check(!folder && !base::is(folder.error(), base::ErrNotExist),
        "readRegularFile refuses a folder");
  auto missing = platform::readRegularFile(dir + "\\yok.csv");
  check(!missing && base::is(missing.error(), base::ErrNotExist),
        "readRegularFile: a missing file is ErrNotExist");
  DeleteFileW(base::toWide(file).c_str());
  RemoveDirectoryW(base::toWide(dir).c_str());
}

void makeFile(const std::string& path) {
  check(base::replaceFile(path, "MZ").has_value(), "made " + path);
}

// PATH as Windows writes it: ';' between folders, quotes around one with a
// ';' or spaces, a program found by its name without ".exe".
void checkSearchPath() {
  std::string dir = tempDir();
  std::string quoted = dir + "\\Program Files;x";
  std::string plain = dir + "\\bin";
  CreateDirectoryW(base::toWide(quoted).c_str(), nullptr);
  CreateDirectoryW(base::toWide(plain).c_str(), nullptr);
  CreateDirectoryW(base::toWide(plain + "\\msedge.exe").c_str(), nullptr);
  makeFile(quoted + "\\msedge.exe");
  makeFile(plain + "\\chromium.exe");
  const std::string path = plain + ";;\"" + quoted + "\"";
  check(platform::findOnSearchPath(path, "msedge") == quoted + "\\msedge.exe",
        "findOnSearchPath: a folder named like the program is passed over, a quoted folder "
        "searched: " +
            platform::findOnSearchPath(path, "msedge"));
  check(platform::findOnSearchPath(path, "chromium.exe") == plain + "\\chromium.exe",
        "findOnSearchPath: a name with its extension");
  check(platform::findOnSearchPath(path, "google-chrome").empty(),
        "findOnSearchPath: nothing found");
  ministry::BrowserSearch search;
  search.fixedPaths = {dir + "\\yok\\chrome.exe"};
  search.names = {"google-chrome", "chromium", "msedge"};
  search.path = path;
  check(ministry::findBrowserIn(search) == plain + "\\chromium.exe",
        "findBrowser looks the browser up on a Windows PATH: " + ministry::findBrowserIn(search));
  std::error_code ec;
  std::filesystem::remove_all(base::toWide(dir), ec);
}

// The reference-lab account file: a plain JSON file written by hand is read,
// the program's own is protected through DPAPI and read back.
void checkCreds() {
  std::string dir = tempDir();
  std::string file = dir + "\\parslab-creds.json";
  check(base::replaceFile(file, R"({"email": "lab@klinik.test", "password": "Gizli-Şifre1"})")
            .has_value(),
        "a plain account file");
  auto plain = parslab::LoadCreds(file);
  check(plain && plain->Email == "lab@klinik.test" && plain->Password == "Gizli-Şifre1",
        "LoadCreds reads the plain file");
  check(plain && parslab::SaveCredsEncrypted(file, *plain).has_value(), "SaveCredsEncrypted");
  auto raw = base::readFile(file);
  check(raw && raw->find("Gizli") == std::string::npos &&
            raw->find("lab@klinik") == std::string::npos,
        "the saved file holds no clear text");
  auto back = parslab::LoadCreds(file);
  check(back && back->Email == "lab@klinik.test" && back->Password == "Gizli-Şifre1",
        "LoadCreds reads the protected file back");
  check(raw && base::replaceFile(file, raw->substr(0, raw->size() / 2)).has_value(),
        "a cut protected file");
  auto broken = parslab::LoadCreds(file);
  check(!broken && broken.error().message().starts_with(
                       "kimlik dosyası çözülemedi (şifreli mi? bozuk JSON mu?): "),
        "a cut protected file reads as undecodable: " +
            (broken ? std::string("read") : broken.error().message()));
  std::error_code ec;
  std::filesystem::remove_all(base::toWide(dir), ec);
}

void checkUser() {
  std::string name = platform::currentUserName();
  auto slash = name.find('\\');
  check(slash != std::string::npos && slash > 0 && slash + 1 < name.size(),
        "currentUserName reads DOMAIN\\user: " + name);
}

void checkDigests() {
  check(platform::sha256Hex("abc") ==
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "sha256Hex through CNG");
  check(parslab::announcementHash("A", "B") == "76fe3925c7167317",
        "the reference lab's announcement hash as on Linux");
  check(parslab::encodeBase64(std::string("\xfb\xff\xfe", 3) + "f") == "+//+Zg==",
        "the reference lab's Base64");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--remote-debugging-io-pipes=")) {
      return fakeBrowser(arg.substr(std::string_view("--remote-debugging-io-pipes=").size()));
    }
  }
  if (argc > 1 && std::string_view(argv[1]) == "--config") {
    // As the agent started by the restart loop.
    std::printf("ajan çalıştı\n");
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "sleep") {
    Sleep(static_cast<DWORD>(kDeadlineMs * 5));
    return 0;
  }
  checkSockets();
  checkAcceptConnection();
  checkConsoleServer();
  checkDiscovery();
  checkProfileLock();
  checkSwap();
  checkLongSignedData();
  checkRestartLoopRestores();
  checkDigests();
  checkUser();
  checkRegularFile();
  checkSearchPath();
  checkCreds();
  checkPipes();
  checkBrowserLaunch();
  std::printf("%s\n", failures == 0 ? "all module checks passed" : "module checks FAILED");
  return failures == 0 ? 0 : 1;
}
