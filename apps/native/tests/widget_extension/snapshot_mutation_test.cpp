// Seeded mutation driver of the widget snapshot decoder: every snapshot it
// accepts encodes and decodes back the same and shows in every view, stale
// or not. Under the sanitizer suite a crash or an overflow on any input fails
// too.
#include <gtest/gtest.h>

#include "../support/mutator.hpp"
#include "views.hpp"
#include "widget_test_support.hpp"

namespace tallowmere::extension {
namespace {

constexpr std::uint64_t kSeed = 20'261'217;
// Rounds every machine runs, however slow: the count of accepted inputs looks
// at these only, so its verdict does not depend on speed.
constexpr std::size_t kMinimumRounds = 1000;

TEST(SnapshotDecoderMutation, AcceptedSnapshotsRoundTripAndShow) {
  auto stale = testing::polishSnapshot();
  stale["locale"] = "de-AT";
  stale["labels"]["capitalOf"] = "{capital}{target}{capital";
  const std::vector<std::string> seeds = {testing::polishSnapshot().dump(), stale.dump()};
  ::tallowmere::testing::Mutator mutator(kSeed);
  std::size_t accepted = 0;
  ::tallowmere::testing::runFor(std::chrono::milliseconds{3000}, kMinimumRounds, [&](std::size_t round) {
    const std::string text = mutator.mutate(seeds[round % seeds.size()]);
    auto snapshot = decoder().decode(text);
    if (!snapshot) return true;
    if (round < kMinimumRounds) ++accepted;
    auto again = decoder().decode(encode(*snapshot).dump());
    EXPECT_TRUE(again && *again == *snapshot) << "seed " << kSeed << " round " << round << ": " << text;
    const FireProgressEntry entry{snapshot->generatedAt, *snapshot};
    for (Family family : {Family::Small, Family::Medium}) {
      for (auto age : {std::chrono::hours{0}, std::chrono::hours{48}}) {
        fireView(entry, family, Scheme::Light, snapshot->generatedAt + age, {"UTC", "pl_PL"}, "pl");
      }
      periodView(entry, family, Scheme::Dark, {"UTC", "pl_PL"}, "pl");
    }
    return again && *again == *snapshot;
  });
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace tallowmere::extension
