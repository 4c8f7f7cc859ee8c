// The single-editor rule, and the temporary files payload uploads go through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "icloud/cloud_container.hpp"
#include "icloud/publisher_fence.hpp"

namespace tallowmere::icloud {
namespace {

// The highest value accepted for both the epoch and the revision.
constexpr std::int64_t kMax = PublisherFence::maximumCounter;

// Builds a fence from fields known to be valid; value() throws on a refused one, which fails the
// test.
PublisherFence fence(std::string device, std::int64_t epoch, std::int64_t revision) {
  return PublisherFence::make(std::move(device), epoch, revision).value();
}

// Pins both ends of each range: a device name of 1 to 128 bytes, and counters from 1 to kMax. Each
// refused case breaks a single field, so the error can come from that field alone.
TEST(PublisherFence, RefusesFieldsOutsideTheirRules) {
  const struct {
    std::string device;
    std::int64_t epoch;
    std::int64_t revision;
    bool valid;
  } cases[] = {
      {"d", 1, 1, true},
      {std::string(128, 'd'), kMax, kMax, true},
      {"", 1, 1, false},
      {std::string(129, 'd'), 1, 1, false},
      {"d", 0, 1, false},
      {"d", 1, 0, false},
      {"d", kMax + 1, 1, false},
      {"d", 1, -5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.device.size()) + " " + std::to_string(c.epoch) + " " + std::to_string(c.revision));
    const auto made = PublisherFence::make(c.device, c.epoch, c.revision);
    EXPECT_EQ(made.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(made.error(), VaultSyncError::invalidRequest);
    }
  }
}

TEST(PublisherFence, PublishAndClaimFollowTheEditorRule) {
  const PublisherFence current = fence("one", 3, 7);
  // Publishing moves revision 7 to 8 and leaves device and epoch as they were.
  EXPECT_EQ(current.publish("one", 3, 7, true), fence("one", 3, 8));
  // Each case departs from an allowed publish in one respect. The earlier epoch keeps revision 7,
  // so a matching revision does not make up for a stale epoch.
  const struct {
    const char* name;
    PublisherFence from;
    std::string device;
    std::int64_t epoch;
    std::int64_t revision;
    bool owner;
    VaultSyncError error;
  } refused[] = {
      {"not the owner", current, "one", 3, 7, false, VaultSyncError::readOnly},
      {"another device", current, "two", 3, 7, true, VaultSyncError::editorRevoked},
      {"an earlier epoch, revision matching", current, "one", 2, 7, true, VaultSyncError::editorRevoked},
      {"a revision one below", current, "one", 3, 6, true, VaultSyncError::revisionConflict},
      {"revision at the limit", fence("one", 3, kMax), "one", 3, kMax, true, VaultSyncError::revisionOverflow},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.from.publish(c.device, c.epoch, c.revision, c.owner).error(), c.error);
  }

  // A takeover keeps the revision and raises the epoch by one.
  EXPECT_EQ(current.claim("two", true), fence("two", 4, 7));
  EXPECT_EQ(current.claim("two", false).error(), VaultSyncError::readOnly);
  // Here the epoch is at its limit, so raising it by one would overflow, although the revision is
  // just 1.
  EXPECT_EQ(fence("one", kMax, 1).claim("two", true).error(), VaultSyncError::revisionOverflow);
  EXPECT_EQ(current.claim(std::string(129, 'x'), true).error(), VaultSyncError::invalidRequest);
}

TEST(TempFile, IsPrivateFreshAndGoneWithItsLastHolder) {
  auto first = TempFile::create();
  auto second = TempFile::create();
  ASSERT_TRUE(first && second);
  // Two files alive at once must not share a path.
  EXPECT_NE((*first)->path(), (*second)->path());
  struct stat info {};
  ASSERT_EQ(::stat((*first)->path().c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE((*first)->write("payload"));
  // Copied first, because the reset gives up the object that holds the path.
  const std::string path = (*first)->path();
  first->reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tallowmere::icloud
