// The updater against a manifest and packages served by a local test server:
// a good signature installs; a bad signature, a cut-off download or a
// manifest without this build's platform entry installs nothing.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/base64.hpp"
#include "host_plugins/build_settings.hpp"
#include "host_plugins/signature.hpp"
#include "host_plugins/updater.hpp"
#include "host_plugins/url_scope.hpp"
#include "plugin_fixture.hpp"

namespace tallowmere::plugins {
namespace {

using bridge::Json;
using testing::TestServer;

// Signs a generated package, serves it with a manifest from the local server and lets the updater
// plugin install it over a program file in a temporary directory. A fixture test publishes a
// version, may then swap a route to break one step, calls update() and judges the result by the
// file, its directory, the emitted events or the requests the server saw. The signer must have
// found the build's test key, or SetUp stops the test. The tests at the end call the
// configuration, key parsing and version comparison directly, without server or plugin.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns each pair of digits into one byte, so "0aff" gives 0x0a and 0xff. A single character left
// at the end is dropped, which lets a 16-digit key id be followed by a newline and still give 8
// bytes.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Signs the way the release signing tool does, with the build's test key (or
// a fresh one when `other_key`).
class Signer {
 public:
  explicit Signer(bool other_key = false) {
    // The fresh key comes with a key id of its own, so its signatures are well formed but belong
    // to neither the build's key nor its id.
    if (other_key) {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
      EVP_PKEY_keygen_init(ctx);
      EVP_PKEY_keygen(ctx, &key_);
      EVP_PKEY_CTX_free(ctx);
      key_id_ = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    } else {
      FILE* f = std::fopen(TALLOWMERE_UPDATER_TEST_SECRET, "r");
      // If the key file cannot be opened, key_ stays null and usable() reports it, so the
      // constructor itself does not fail.
      if (f) {
        key_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
      }
      key_id_ = from_hex(read_file(TALLOWMERE_UPDATER_TEST_KEYID));
    }
  }
  ~Signer() { EVP_PKEY_free(key_); }
  // The id must be exactly 8 bytes because sign() puts it unpadded between the algorithm tag and
  // the signature; another length would shift the signature.
  bool usable() const { return key_ != nullptr && key_id_.size() == 8; }

  // Builds the four-line signature text and encodes the whole of it in base64 once more, the form
  // the manifest carries. The second line holds 2 bytes of tag, 8 of key id and 64 of signature,
  // 74 in all. A given key_id changes only the label in that line; the signing key stays the same.
  std::string sign(std::string_view data, bool prehashed = true, std::string key_id = {}) const {
    std::string message(data);
    // With prehashing the 64-byte BLAKE2b-512 digest is signed in place of the data, and the tag
    // "ED" tells the reader so; "Ed" marks a signature over the bytes themselves.
    if (prehashed) {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(digest), n);
    }
    std::string sig = raw(message);
    std::string trusted = "timestamp:1767225600\tfile:tallowmere-native";
    std::string blob = std::string(prehashed ? "ED" : "Ed") + (key_id.empty() ? key_id_ : key_id) + sig;
    // The second signature covers the first one together with the trusted comment, so the comment
    // can be neither edited nor moved to another signature. The untrusted comment is covered by
    // nothing.
    std::string text = "untrusted comment: signature from the release key\n" + common::base64_encode(blob) +
                       "\ntrusted comment: " + trusted + "\n" + common::base64_encode(raw(sig + trusted)) + "\n";
    return common::base64_encode(text);
  }

 private:
  std::string raw(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message in a
    // single EVP_DigestSign call, not piece by piece.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_);
    // An Ed25519 signature is always 64 bytes long.
    unsigned char out[64];
    size_t len = sizeof out;
    EVP_DigestSign(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return std::string(reinterpret_cast<char*>(out), len);
  }
  EVP_PKEY* key_ = nullptr;
  std::string key_id_;
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(signer.usable()) << "the test build has no updater test key";
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory, which matters because the entries in it are counted.
    dir = std::filesystem::temp_directory_path() / ("tallowmere-updater-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    program = dir / "tallowmere-native";
    std::ofstream(program, std::ios::binary) << running;
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // The running alphabet makes a shortened package, or one with a few bytes lost, differ from
    // the original when the files are compared.
    for (std::size_t i = 0; i < 300000; ++i) package += static_cast<char>('a' + i % 26);
    // The installed version is fixed at 0.1.246, which the versions in the tests are measured
    // against, and the executable is the temporary file, so an install never writes over the test
    // binary.
    runner = std::make_unique<testing::PluginRunner>(make_updater_plugin(UpdaterConfig{
        .endpoint = server.url("/downloads/macos/latest.json"),
        .pubkey = build::kUpdaterPubkey,
        .current_version = "0.1.246",
        .target = kUpdateTarget,
        .executable = program.string(),
    }));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Calling it again replaces both routes. The manifest text is fixed at the time of the call,
  // while the package is read from the fixture at each download.
  void publish(const std::string& version, const std::string& target, const std::string& signature) {
    Json manifest{{"version", version},
                  {"notes", "Fixes"},
                  {"pub_date", "2026-12-01T10:00:00Z"},
                  {"platforms", {{target, {{"url", server.url("/downloads/linux/tallowmere-native")}, {"signature", signature}}}}}};
    server.route("/downloads/macos/latest.json",
                 [body = manifest.dump()](const testing::SeenRequest&) { return TestServer::answer(200, body); });
    server.route("/downloads/linux/tallowmere-native",
                 [this](const testing::SeenRequest&) { return TestServer::answer(200, package, "", "application/octet-stream"); });
  }

  // check + download_and_install: the first error text, or "" on success.
  std::string update() {
    // The check has to come first: its answer holds the rid by which download_and_install finds
    // the update.
    auto checked = runner->call("check", Json{{"target", kUpdateTarget}, {"timeout", 15000}});
    if (!checked.ok()) return checked.body;
    Json info = Json::parse(checked.body);
    // A null answer is a successful check that found nothing newer, so it gets a text of its own,
    // apart from the error texts and from "" for an install.
    if (info.is_null()) return "no update";
    EXPECT_EQ(info["currentVersion"], "0.1.246");
    auto installed = runner->call("download_and_install", Json{{"rid", info["rid"]}});
    return installed.ok() ? "" : installed.body;
  }

  // The directory holds the program alone before an update, so a count of 1 shows that a refused
  // package left no partial file beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(program), running);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "a temporary file was left behind";
  }

  Signer signer;
  // Declared before the runner, so it is still serving while the runner and its plugin are
  // destroyed.
  TestServer server;
  std::filesystem::path dir, program;
  std::string running = "the running program";
  std::string package;
  std::unique_ptr<testing::PluginRunner> runner;
};

TEST_F(Updater, AGoodSignatureInstallsThePackageOverTheProgramWithProgress) {
  publish("0.1.247", kUpdateTarget, signer.sign(package));
  ASSERT_EQ(update(), "");
  EXPECT_EQ(read_file(program), package);
  // The mode set in SetUp must survive the replacement, or the new program could not be started.
  EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  std::vector<std::string> kinds;
  std::uint64_t total = 0;
  for (const auto& [event, payload] : runner->app.taken()) {
    EXPECT_EQ(event, kUpdaterProgressEvent);
    kinds.push_back(payload["event"]);
    // The full size is announced before the first chunk, which is what lets a listener show a
    // percentage.
    if (payload["event"] == "Started") EXPECT_EQ(payload["data"]["contentLength"], package.size());
    if (payload["event"] == "Progress") total += payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  // Started, at least one Progress and Finished. The number of chunks is left open, since it
  // depends on how the data arrives; only their sum is fixed.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(total, package.size());
}

TEST_F(Updater, APlainSignatureOfThePackageBytesIsAcceptedToo) {
  // Two things differ from the usual publish: the signature is over the raw bytes, and the version
  // has a leading "v", which must not keep it from counting as newer than 0.1.246.
  publish("v0.2.0", kUpdateTarget, signer.sign(package, false));
  ASSERT_EQ(update(), "");
  EXPECT_EQ(read_file(program), package);
}

TEST_F(Updater, BadSignaturesInstallNothing) {
  Signer stranger(true);
  std::string other_id = stranger.sign(package);
  // The first case has the right key but other content, the second an unknown key and id. The
  // third carries the build's key id on a foreign signature, so matching the id is not enough and
  // the signature itself has to be verified.
  struct Case {
    const char* name;
    std::string signature;
  } cases[] = {
      {"another package's signature", signer.sign(package + "x")},
      {"another key", other_id},
      {"our key id, another key", Signer(true).sign(package, true, from_hex(read_file(TALLOWMERE_UPDATER_TEST_KEYID)))},
      {"not base64", "!!!"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // The version is newer in every round, so the update gets past the version comparison and the
    // signature is what differs between the cases.
    publish("0.1.247", kUpdateTarget, c.signature);
    EXPECT_NE(update(), "") << c.name;
    expect_untouched();
  }
}

TEST_F(Updater, ACutOffDownloadInstallsNothing) {
  publish("0.1.247", kUpdateTarget, signer.sign(package));
  server.route("/downloads/linux/tallowmere-native", [this](const testing::SeenRequest&) {
    // The header announces 300000 bytes, but the connection closes after 150000. The signature is
    // valid for the whole package, so the missing half is the only thing wrong.
    std::string half = package.substr(0, package.size() / 2);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n" + half;
  });
  EXPECT_NE(update(), "");
  expect_untouched();
}

TEST_F(Updater, AManifestWithoutThisPlatformInstallsNothing) {
  publish("0.1.247", "linux-x86_64", signer.sign(package));
  // The text spells out the target, so this test is tied to a build whose kUpdateTarget is
  // macos-universal.
  EXPECT_EQ(update(), "The update manifest has no entry for the platform macos-universal");
  expect_untouched();
  // The single request is the one for the manifest: the missing platform is noticed before any
  // package is fetched.
  EXPECT_EQ(server.seen().size(), 1u) << "the package was downloaded";
}

TEST_F(Updater, NoUpdateWhenTheManifestIsNotNewerAndErrorsForBrokenManifests) {
  // An equal version is not an update, even with a valid signature and a matching platform.
  publish("0.1.246", kUpdateTarget, signer.sign(package));
  EXPECT_EQ(update(), "no update");
  server.route("/downloads/macos/latest.json", [](const testing::SeenRequest&) { return TestServer::answer(200, "{"); });
  EXPECT_NE(update(), "");
  // A NUL byte does not end the manifest; nesting far beyond any manifest is refused unread.
  const std::string newer = R"({"version":"0.1.247","platforms":{}})";
  // Both bodies name a newer version, so only their form can be the reason for the refusal. A
  // parser that stopped at the NUL would accept the first; one that recursed into 200,000 open
  // brackets could run out of stack on the second.
  for (const std::string& body : {newer + std::string(1, '\0') + "junk",
                                  R"({"version":"0.1.247","platforms":{"x":)" + std::string(200'000, '[') +
                                      std::string(200'000, ']') + "}}"}) {
    server.route("/downloads/macos/latest.json", [body](const testing::SeenRequest&) { return TestServer::answer(200, body); });
    EXPECT_EQ(update(), "The update manifest is invalid: not a JSON object");
  }
  server.route("/downloads/macos/latest.json", [](const testing::SeenRequest&) { return TestServer::answer(404, "x"); });
  // A status other than success is reported as such; the body is not taken for a manifest.
  EXPECT_EQ(update(), "Could not fetch the update manifest: the server answered 404");
  expect_untouched();
}

TEST_F(Updater, HeadersThatWouldAddLinesOfTheirOwnAreRefusedBeforeAnyRequest) {
  publish("0.1.247", kUpdateTarget, signer.sign(package));
  // A value with a line break, a name with a space, and an entry that is a bare string where a
  // pair of name and value belongs.
  for (const Json& headers : {Json::array({Json::array({"X-Trace", "a\r\nX-Injected: 1"})}),
                              Json::array({Json::array({"X Trace", "a"})}), Json::array({"X-Trace"})}) {
    auto checked = runner->call("check", Json{{"target", kUpdateTarget}, {"headers", headers}});
    EXPECT_FALSE(checked.ok()) << headers;
  }
  EXPECT_TRUE(server.seen().empty());
  auto checked = runner->call("check", Json{{"target", kUpdateTarget}, {"headers", Json::array({Json::array({"X-Trace", "a"})})}});
  ASSERT_TRUE(checked.ok()) << checked.body;
  // Exactly one request in total: the refused checks sent nothing, and they did not stop the same
  // plugin from doing a valid one.
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_NE(server.seen()[0].head.find("X-Trace: a"), std::string::npos);
}

TEST(UpdaterConfig, TheManifestIsTheBuildsUnlessATestBuildNamesItsServer) {
  EXPECT_EQ(default_updater_config().endpoint, build::kUpdaterEndpoint);
  setenv(kTestServerOriginVariable, "http://127.0.0.1:41234/", 1);
  // The result is kept before the variable is removed, so the comparison below works on it while
  // later tests in this process see a clean environment.
  std::string moved = default_updater_config().endpoint;
  unsetenv(kTestServerOriginVariable);
#if TALLOWMERE_TEST_BUILD
  // The origin was given with a slash at its end, yet the joined address has only one there.
  EXPECT_EQ(moved, "http://127.0.0.1:41234/downloads/macos/latest.json");
#else
  // Any other build ignores the variable and keeps the endpoint compiled into it.
  EXPECT_EQ(moved, build::kUpdaterEndpoint);
#endif
}

TEST(UpdaterKey, TheBuildKeyIsThe152CharacterKeyFileText) {
  std::string key = build::kUpdaterPubkey;
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(parse_update_public_key(key).has_value());
  EXPECT_EQ(parse_update_public_key("").error(), "The updater has no public key configured");
  // The encoding and the comment line are well formed, but "AAAA" decodes to only 3 bytes, too few
  // for a 32-byte Ed25519 key.
  EXPECT_FALSE(parse_update_public_key(common::base64_encode("untrusted comment: x\nAAAA\n")).has_value());
}

TEST(UpdaterVersions, CompareNumericallyWithPreReleasesBelowReleases) {
  EXPECT_EQ(compare_versions("0.1.247", "0.1.246"), 1);
  EXPECT_EQ(compare_versions("v0.1.246", "0.1.246"), 0);
  // Compared as text, "10" would come before "9"; the parts are compared as numbers, and the same
  // holds for the beta numbers below.
  EXPECT_EQ(compare_versions("0.1.10", "0.1.9"), 1);
  EXPECT_EQ(compare_versions("0.2.0-beta.2", "0.2.0"), -1);
  EXPECT_EQ(compare_versions("0.2.0-beta.10", "0.2.0-beta.2"), 1);
  // Build metadata after "+" does not count, so the two versions are equal.
  EXPECT_EQ(compare_versions("0.2.0+build", "0.2.0"), 0);
  // A version without all three parts has no order at all: the answer is nullopt, and the missing
  // part is not taken as 0.
  EXPECT_EQ(compare_versions("0.2", "0.2.0"), std::nullopt);
}

}  // namespace
}  // namespace tallowmere::plugins
