// The sign mode of the built agent, its output checked by Ed25519
// implementations other than the agent's own code path: the OpenSSL command
// line tool, and Python's cryptography package where it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent_process.h"
#include "base/file.h"

namespace {

namespace fs = std::filesystem;
using korvane::e2e::runAgent;

class SignMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sign-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  korvane::e2e::AgentRun sign(const std::string& file, const std::string& key) {
    korvane::e2e::AgentOptions o{.args = {"--sign", file}, .workDir = dir_.string()};
    if (key.empty()) {
      o.dropEnv = {"KORVANE_SIGN_KEY"};
    } else {
      o.env = {{"KORVANE_SIGN_KEY", key}};
    }
    return runAgent(KORVANE_AGENT_BIN, o);
  }

  // Runs a shell command line; its exit status.
  static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

  fs::path dir_;
};

TEST_F(SignMode, SignatureVerifiesWithOtherImplementations) {
  const auto release = dir_ / "agent-0.3.33";
  {
    std::ofstream out(release, std::ios::binary);
    for (int i = 0; i < 100000; ++i)
      out.put(static_cast<char>(i * 7919 % 251));
  }
  // White space around the key, as when it is pasted.
  auto run = sign(release.string(), std::string("  ") + KORVANE_TEST_SIGN_KEY + "\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("sha256: ")) << run.out;
  auto nl = run.out.find('\n');
  std::string digest = run.out.substr(8, nl - 8);
  ASSERT_TRUE(run.out.substr(nl + 1).starts_with("signature: ")) << run.out;
  std::string signature = run.out.substr(nl + 12);
  ASSERT_TRUE(signature.ends_with("\n"));
  signature.pop_back();
  EXPECT_EQ(run.out, "sha256: " + digest + "\nsignature: " + signature + "\n");
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(signature.size(), 88u);
  // Nothing was written beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  const std::string openssl = KORVANE_OPENSSL_CLI;
  std::ofstream(dir_ / "sig.b64") << signature << "\n";
  ASSERT_EQ(sh("cd '" + dir_.string() +
               "' && sha256sum agent-0.3.33 > sum && base64 -d sig.b64 > sig && '" + openssl +
               "' pkey -in '" KORVANE_TEST_KEY_PEM "' -pubout -out pub.pem"),
            0);
  EXPECT_EQ(korvane::base::readFile((dir_ / "sum").string()).value(), digest + "  agent-0.3.33\n");
  const std::string verify = "cd '" + dir_.string() + "' && '" + openssl +
                             "' pkeyutl -verify -pubin -inkey pub.pem -rawin -in {} -sigfile sig "
                             "> /dev/null 2>&1";
  auto verifies = [&](const std::string& file) {
    std::string cmd = verify;
    cmd.replace(cmd.find("{}"), 2, file);
    return sh(cmd) == 0;
  };
  EXPECT_TRUE(verifies("agent-0.3.33"));
  // The check can fail: one changed byte is refused.
  ASSERT_EQ(sh("cd '" + dir_.string() +
               "' && cp agent-0.3.33 changed && printf x | dd of=changed bs=1 seek=500 "
               "conv=notrunc 2>/dev/null"),
            0);
  EXPECT_FALSE(verifies("changed"));

  if (sh("python3 -c 'import cryptography' > /dev/null 2>&1") != 0) {
    std::printf("python3 cryptography not installed: checked with the openssl tool only\n");
    return;
  }
  const std::string py =
      "cd '" + dir_.string() +
      "' && python3 -c 'import base64,sys\n"
      "from cryptography.hazmat.primitives.serialization import load_pem_public_key\n"
      "k=load_pem_public_key(open(\"pub.pem\",\"rb\").read())\n"
      "k.verify(base64.b64decode(sys.argv[1]), open(\"agent-0.3.33\",\"rb\").read())' '" +
      signature + "'";
  EXPECT_EQ(sh(py), 0);
}

TEST_F(SignMode, Failures) {
  std::ofstream(dir_ / "f") << "x";
  const std::string f = (dir_ / "f").string();
  struct Case {
    const char* name;
    std::string file, key, line;
  } cases[] = {
      {"no key", f, "", "KORVANE_SIGN_KEY env boş (base64 ed25519 private key gerekli)"},
      {"32-byte key", f, std::string(KORVANE_TEST_SIGN_KEY).substr(0, 43) + "=",
       "imzalama hatası: geçersiz private key (base64 ed25519 bekleniyor)"},
      {"missing file", f + ".none", KORVANE_TEST_SIGN_KEY,
       "dosya okunamadı: open " + f + ".none: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sign(c.file, c.key);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    auto lines = korvane::e2e::modeLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], c.line);
  }
}

}  // namespace
