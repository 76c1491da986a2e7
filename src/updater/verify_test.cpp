#include "updater/verify.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "updater/release_key.h"
#include "updater/test_util.h"

namespace korvane::updater {
namespace {

using namespace std::string_literals;
using testing::newKey;
using testing::signWith;

const std::string kData = "MZ\x90\0release bytes\xff"s;

TEST(Verify, AcceptsDigestAndSignatureOfTheKey) {
  auto key = newKey();
  auto sig = signWith(key, kData);
  Manifest m{.Version = "0.3.33", .SHA256 = sig.SHA256, .Signature = sig.Signature};
  EXPECT_TRUE(verify(kData, m, key.pub));
  // Upper-case hex with white space around it, and a signature with white
  // space around it, are the same release.
  m.SHA256 = "  " + base::toUpperASCII(sig.SHA256) + "\n";
  m.Signature = " " + sig.Signature + "\r\n";
  EXPECT_TRUE(verify(kData, m, key.pub));
}

TEST(Verify, Rejections) {
  auto key = newKey();
  auto other = newKey();
  auto sig = signWith(key, kData);
  auto raw = decodeBase64(sig.Signature).value();
  struct Case {
    const char* name;
    std::string data, sha, signature;
    const base::Error& want;
  } cases[] = {
      {"wrong digest", kData, std::string(64, 'a'), sig.Signature, ErrDigestMismatch},
      {"other data", kData + "x", sig.SHA256, sig.Signature, ErrDigestMismatch},
      {"empty digest", kData, "", sig.Signature, ErrDigestMismatch},
      {"63-byte signature", kData, sig.SHA256, encodeBase64(raw.substr(0, 63)), ErrBadSignature},
      {"65-byte signature", kData, sig.SHA256, encodeBase64(raw + "x"), ErrBadSignature},
      {"another key", kData, sig.SHA256, signWith(other, kData).Signature, ErrBadSignature},
      {"not base64", kData, sig.SHA256, "!!" + sig.Signature.substr(2), ErrBadSignature},
      {"no signature", kData, sig.SHA256, "", ErrBadSignature},
      {"flipped bit", kData, sig.SHA256,
       encodeBase64(std::string(1, static_cast<char>(raw[0] ^ 1)) + raw.substr(1)),
       ErrBadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m{.SHA256 = c.sha, .Signature = c.signature};
    auto st = verify(c.data, m, key.pub);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(c.want)) << st.error().message();
  }
}

TEST(Sign, OutputForm) {
  auto key = newKey();
  auto sig = Sign("  " + key.privateText() + "\n", kData);  // white space around is fine
  ASSERT_TRUE(sig) << sig.error().message();
  EXPECT_EQ(sig->SHA256, sha256Hex(kData));
  EXPECT_EQ(sig->SHA256.size(), 64u);
  EXPECT_EQ(sig->Signature.size(), 88u);
  EXPECT_TRUE(ed25519Verify(key.pub, kData, decodeBase64(sig->Signature).value()));
  // Ed25519 is deterministic: the same key and bytes sign alike.
  EXPECT_EQ(Sign(key.privateText(), kData)->Signature, sig->Signature);
}

TEST(Sign, RefusesKeysThatAreNotA64ByteKey) {
  auto key = newKey();
  auto other = newKey();
  std::string pub(reinterpret_cast<const char*>(other.pub.data()), 32);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"32 bytes", encodeBase64(key.seed)},
      {"empty", ""},
      {"not base64", "not a key"},
      {"63 bytes", encodeBase64(key.seed + pub.substr(0, 31))},
      {"public half of another key", encodeBase64(key.seed + pub)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = Sign(c.text, kData);
    ASSERT_FALSE(sig);
    EXPECT_TRUE(sig.error().is(ErrInvalidPrivateKey));
    EXPECT_EQ(sig.error().message(), "geçersiz private key (base64 ed25519 bekleniyor)");
  }
}

TEST(ReleaseKey, Decoding) {
  auto key = newKey();
  auto ok = decodeReleaseKey(key.publicText());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, key.pub);
  for (std::string bad : {std::string(""), std::string("AAAA"), encodeBase64(std::string(31, 'k')),
                          encodeBase64(std::string(33, 'k')), key.publicText().substr(1),
                          "*" + key.publicText().substr(1)}) {
    SCOPED_TRACE(bad);
    auto r = decodeReleaseKey(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrInvalidReleaseKey));
    EXPECT_EQ(r.error().message(), "updater: gömülü public key geçersiz");
  }
}

TEST(Base64, RoundTripAndPadding) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(decodeBase64(encodeBase64(s)), s);
  }
  EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
  EXPECT_FALSE(decodeBase64("Zm9vYmF"));    // missing padding
  EXPECT_FALSE(decodeBase64("Zm=vYmFy"));   // padding inside
  EXPECT_FALSE(decodeBase64("Zm9v YmFy"));  // space inside
  EXPECT_EQ(decodeBase64("Zm9v\r\nYmFy"), "foobar");
}

}  // namespace
}  // namespace korvane::updater
