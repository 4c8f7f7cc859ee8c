// Seeded mutation drivers of the readers that take outside bytes: the request
// reader against the program's JSON reader, and the envelope readers, whose every
// accepted text must be JSON and must come back the same once written again.
// A failure names the seed and the input; under the sanitizer suite a crash
// or an overflow on any input fails too.
#include <gtest/gtest.h>

#include "../support/mutator.hpp"
#include "common/json.hpp"
#include "icloud/envelope.hpp"
#include "icloud/request.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;

constexpr std::uint64_t kSeed = 20'261'217;
constexpr std::chrono::milliseconds kBudget{3000};
// Rounds every machine runs, however slow: the checks of how many inputs were
// accepted look at these only, so their verdict does not depend on speed.
constexpr std::size_t kMinimumRounds = 2000;

std::string shown(std::string_view text) { return ::testing::PrintToString(std::string(text.substr(0, 400))); }

TEST(RequestReaderMutation, AcceptsWhatTheJsonReaderAccepts) {
  // The mutated part comes first; the request's own members come last, so
  // that they count whatever the part holds (the last of repeated keys does).
  const std::string tail = R"(,"version":1,"operation":"status"})";
  const std::vector<std::string> seeds = {
      R"({"q":"plain")",
      R"({"q":"esc\"aped\\\/\b\f\n\r\t \u00e9\ud83d\ude00")",
      "{\"q\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      R"({"q":[0,-0,12,1.5,-1.5e-7,1E+5,true,false,null,{},[]])",
      R"({"q":{"r":{"s":[[[1]]],"t":"u"}},"w":1e308)",
      R"({"q":9223372036854775807,"w":-9223372036854775808,"z":18446744073709551616)",
  };
  ::tallowmere::testing::Mutator mutator(kSeed);
  std::size_t accepted = 0;
  ::tallowmere::testing::runFor(kBudget, kMinimumRounds, [&](std::size_t round) {
    const std::string text = mutator.mutate(seeds[round % seeds.size()]) + tail;
    const bool ours = VaultNativeRequest::decode(text).has_value();
    // The program's JSON reader: the library, with a NUL byte refused (the
    // library would take it for the end of the text).
    const bool library = !common::json_text_refusal(text, 0) && Json::accept(text);
    if (round < kMinimumRounds) accepted += library;
    EXPECT_EQ(ours, library) << "seed " << kSeed << " round " << round << ": " << shown(text);
    return ours == library;
  });
  // The drivers must reach both sides of the reader.
  EXPECT_GT(accepted, kMinimumRounds / 50);
  EXPECT_LT(accepted, kMinimumRounds);
}

// Every accepted text is JSON, and its envelope written again reads back the
// same.
template <class Envelope, class Same>
void driveEnvelope(const std::vector<std::string>& seeds, std::uint64_t seed, Same same) {
  ::tallowmere::testing::Mutator mutator(seed);
  std::size_t accepted = 0;
  ::tallowmere::testing::runFor(kBudget / 3, kMinimumRounds, [&](std::size_t round) {
    const std::string text = mutator.mutate(seeds[round % seeds.size()]);
    auto read = decode<Envelope>(text, Envelope::limit);
    if (!read) return true;
    if (round < kMinimumRounds) ++accepted;
    const bool json = !common::json_text_refusal(text, 0) && Json::accept(text);
    EXPECT_TRUE(json) << "seed " << seed << " round " << round << ": " << shown(text);
    auto written = read->encode();
    std::string_view writtenText;
    if constexpr (std::is_same_v<decltype(written), SecretBytes>) {
      writtenText = written.view();
    } else {
      writtenText = written;
    }
    auto again = decode<Envelope>(writtenText, Envelope::limit);
    const bool stable = again && same(*read, *again);
    EXPECT_TRUE(stable) << "seed " << seed << " round " << round << ": " << shown(text);
    return json && stable;
  });
  EXPECT_GT(accepted, 0u);
}

TEST(EnvelopeReaderMutation, AcceptedEnvelopesAreJsonAndWriteBackTheSame) {
  const Uuid vault = testing::uuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
  const Uuid key = testing::uuid("11111111-2222-4333-8444-555555555555");
  const SnapshotEnvelope snapshot{"Tallowmere.VaultSnapshot", 1, vault, key, 4, std::string(40, 's')};
  driveEnvelope<SnapshotEnvelope>(
      {snapshot.encode(), R"({ "format" : "a\"b\\c\u0000d", "version":-1,"vaultID":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9",)"
                          R"("keyID":"11111111-2222-4333-8444-555555555555","revision":9223372036854775807,"sealed":""})"},
      kSeed, [](const SnapshotEnvelope& a, const SnapshotEnvelope& b) {
        return a.format == b.format && a.version == b.version && a.vaultID == b.vaultID && a.keyID == b.keyID &&
               a.revision == b.revision && a.sealed == b.sealed;
      });
  const KeyGrantEnvelope grant{"Tallowmere.VaultKeyGrant", 1, vault, key, "_recipient\u00e9", "readOnly",
                               std::string(65, 'e'), std::string(60, 's')};
  driveEnvelope<KeyGrantEnvelope>({grant.encode()}, kSeed + 1, [](const KeyGrantEnvelope& a, const KeyGrantEnvelope& b) {
    return a.format == b.format && a.version == b.version && a.vaultID == b.vaultID && a.keyID == b.keyID &&
           a.recipient == b.recipient && a.permission == b.permission &&
           a.ephemeralPublicKey == b.ephemeralPublicKey && a.sealed == b.sealed;
  });
  const RecoveryEnvelope recovery{1, vault, key, SecretBytes(std::string(32, 'k'))};
  driveEnvelope<RecoveryEnvelope>({std::string(recovery.encode().view())}, kSeed + 2,
                                  [](const RecoveryEnvelope& a, const RecoveryEnvelope& b) {
                                    return a.version == b.version && a.vaultID == b.vaultID && a.keyID == b.keyID &&
                                           a.key.equals(b.key.view());
                                  });
}

}  // namespace
}  // namespace tallowmere::icloud
