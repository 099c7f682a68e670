// The look-alike index: the accounts' names read from the account
// directory, and a registration's claim on its name's skeleton.
#include "accounts/lookalike_names.h"

#include <gtest/gtest.h>

#include "foundation/gbk_utf8.h"
#include "support/api_client.h"
#include "support/temp_dir.h"

namespace {

using Claim = CLookalikeNames::Claim;
using Likeness = CLookalikeNames::Likeness;

std::string Gbk(const char8_t* utf8) { return GbkFromUtf8Exactly(U8(utf8)).value_or("(outside GBK)"); }

TEST(LookalikeIndex, ReadsTheAccountFilesAndSkipsFilesBeingWritten) {
  const TempDir dir;
  dir.Write("users/tom", "x\n1\n\n");
  dir.Write("users/ann.tmp 12-1", "x\n1\n\n");
  const CLookalikeNames names("admin", dir.Path() + "/users/");
  EXPECT_EQ(names.Count(), 1u);
  EXPECT_EQ(names.Resembles(Gbk(u8"ｔｏｍ")), Likeness::kAccount);
  EXPECT_EQ(names.Resembles("Tom"), Likeness::kNone) << "the account's own name, in another case";
  EXPECT_EQ(names.Resembles(Gbk(u8"ａｎｎ")), Likeness::kNone);
  EXPECT_EQ(names.Resembles(Gbk(u8"аdmin")), Likeness::kSuperManager);
}

// Two look-alike names registered at once: the first claim wins, and a
// creation that failed gives its skeleton back.
TEST(LookalikeIndex, OneClaimOfASkeletonWins) {
  const TempDir dir;
  CLookalikeNames names("admin", dir.Path() + "/users/");
  EXPECT_EQ(names.ClaimSkeleton("bob"), Claim::kAdded);
  EXPECT_EQ(names.ClaimSkeleton(Gbk(u8"ｂｏｂ")), Claim::kRefused);
  EXPECT_EQ(names.ClaimSkeleton("BOB"), Claim::kHeld) << "the same account: its creation says it is taken";
  names.Release("bob");
  EXPECT_EQ(names.ClaimSkeleton(Gbk(u8"ｂｏｂ")), Claim::kAdded);
}

}  // namespace
