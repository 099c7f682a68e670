// Names that look alike have one skeleton; names a reader tells apart do not.
#include "foundation/name_skeleton.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/gbk_utf8.h"

namespace {

// A name as the API takes it: UTF-8 to GBK (the plain literals of this file are GB2312).
std::string Gbk(const char8_t* utf8) {
  // A character GBK cannot hold gives "(outside GBK)", which never matches the skeleton of
  // "admin", so a broken case fails loudly instead of passing.
  return GbkFromUtf8Exactly(reinterpret_cast<const char*>(utf8)).value_or("(outside GBK)");
}

// The label names a failing case in the test's message.
struct LookAlike {
  const char* what;
  std::string name;
};

// Every entry here must fold to the skeleton of plain "admin": letter case, full width, Cyrillic,
// Greek and Latin look-alike letters, a Roman numeral, and blanks anywhere in the name.
const LookAlike kLikeAdmin[] = {
    {"itself", "admin"},
    {"capitals", "ADMIN"},
    {"mixed case", "AdMiN"},
    {"full-width", Gbk(u8"ａｄｍｉｎ")},
    {"full-width capitals", Gbk(u8"ＡＤＭＩＮ")},
    {"a Cyrillic a", Gbk(u8"аdmin")},
    {"a Cyrillic capital A", Gbk(u8"Аdmin")},
    {"a Greek alpha", Gbk(u8"αdmin")},
    {"a Greek capital Alpha and Iota", Gbk(u8"ΑdmΙn")},
    {"a Latin alpha", Gbk(u8"ɑdmin")},
    {"a pinyin a with a tone", Gbk(u8"ādmin")},
    {"an ideographic space", Gbk(u8"admin　")},
    {"an ideographic space inside", Gbk(u8"ad　min")},
    {"a blank", "ad min"},
    {"a Roman numeral one", Gbk(u8"admⅠn")},
    {"all at once", Gbk(u8"ＡdМⅰn　")},
};

TEST(NameSkeleton, LookAlikesOfANameShareItsSkeleton) {
  const std::u32string admin = NameSkeleton("admin");
  // The skeleton is lower-case ASCII held as UTF-32.
  EXPECT_EQ(admin, U"admin");
  for (const LookAlike& c : kLikeAdmin) EXPECT_EQ(NameSkeleton(c.name), admin) << c.what;
}

TEST(NameSkeleton, NamesAReaderTellsApartStayApart) {
  const std::u32string admin = NameSkeleton("admin");
  // Near misses stay apart: the digit 1 and the letter l are not folded into i, and a dropped,
  // added or swapped letter still counts.
  for (const std::string other : {"admin1", "adm1n", "admn", "badmin", "adnim", "admln"}) {
    EXPECT_NE(NameSkeleton(other), admin) << other;
  }
  EXPECT_NE(NameSkeleton("站长"), NameSkeleton("站立"));
  // Removing blanks also applies between Chinese characters, but two different characters never
  // fold together, as 285 shows.
  EXPECT_EQ(NameSkeleton("站长"), NameSkeleton(Gbk(u8"站　长"))) << "Chinese names lose their spaces too";
  // The fold follows the shape of each case of a letter: the capital Eta gives h, its small letter
  // gives n.
  EXPECT_EQ(NameSkeleton(Gbk(u8"Ηello")), U"hello") << "a Greek capital Eta looks like H";
  EXPECT_EQ(NameSkeleton(Gbk(u8"ηello")), U"nello") << "its small letter like n";
}

}  // namespace
