/*
 * Turns a GBK user name into code points for comparing names by how they look. The name is
 * converted to UTF-8 and walked one code point at a time. Each code point is dropped, moved out of
 * full width, replaced by the Latin letters of a look-alike table, or lowered. The table is
 * searched before and after lowering, and the binary search in LatinOf relies on the table being
 * sorted by code point.
 */
#include "foundation/name_skeleton.h"

#include <algorithm>
#include <iterator>

#include "foundation/gbk_utf8.h"
#include "foundation/utf8.h"

namespace {

// One table row: a code point and the one or more Latin letters it becomes in a skeleton, e.g.
// U+2167 gives "viii".
struct LookAlike {
  char32_t codePoint;
  const char32_t* latin;
};

// Sorted by code point: what each character looks like in Latin letters.
constexpr LookAlike kLookAlikes[] = {
    {0x00E0, U"a"}, {0x00E1, U"a"}, {0x00E8, U"e"}, {0x00E9, U"e"}, {0x00EA, U"e"}, {0x00EC, U"i"},
    {0x00ED, U"i"}, {0x00F2, U"o"}, {0x00F3, U"o"}, {0x00F9, U"u"}, {0x00FA, U"u"}, {0x00FC, U"u"},
    {0x0101, U"a"}, {0x0113, U"e"}, {0x011B, U"e"}, {0x012B, U"i"}, {0x0131, U"i"}, {0x0144, U"n"},
    {0x0148, U"n"}, {0x014D, U"o"}, {0x016B, U"u"}, {0x01CE, U"a"}, {0x01D0, U"i"}, {0x01D2, U"o"},
    {0x01D4, U"u"}, {0x01D6, U"u"}, {0x01D8, U"u"}, {0x01DA, U"u"}, {0x01DC, U"u"}, {0x01F9, U"n"},
    {0x0251, U"a"}, {0x0261, U"g"}, {0x0269, U"i"},
    // Greek capitals look like Latin capitals; small letters like small ones.
    {0x0391, U"a"}, {0x0392, U"b"}, {0x0395, U"e"}, {0x0396, U"z"}, {0x0397, U"h"}, {0x0399, U"i"},
    {0x039A, U"k"}, {0x039C, U"m"}, {0x039D, U"n"}, {0x039F, U"o"}, {0x03A1, U"p"}, {0x03A4, U"t"},
    {0x03A5, U"y"}, {0x03A7, U"x"}, {0x03B1, U"a"}, {0x03B2, U"b"}, {0x03B3, U"y"}, {0x03B5, U"e"},
    {0x03B7, U"n"}, {0x03B9, U"i"}, {0x03BA, U"k"}, {0x03BD, U"v"}, {0x03BF, U"o"}, {0x03C1, U"p"},
    {0x03C4, U"t"}, {0x03C5, U"u"}, {0x03C7, U"x"}, {0x03C9, U"w"},
    // Cyrillic, capitals and small letters alike.
    {0x0401, U"e"}, {0x0405, U"s"}, {0x0406, U"i"}, {0x0407, U"i"}, {0x0408, U"j"}, {0x0410, U"a"},
    {0x0412, U"b"}, {0x0415, U"e"}, {0x041A, U"k"}, {0x041C, U"m"}, {0x041D, U"h"}, {0x041E, U"o"},
    {0x0420, U"p"}, {0x0421, U"c"}, {0x0422, U"t"}, {0x0423, U"y"}, {0x0425, U"x"}, {0x0430, U"a"},
    {0x0432, U"b"}, {0x0435, U"e"}, {0x043A, U"k"}, {0x043C, U"m"}, {0x043D, U"h"}, {0x043E, U"o"},
    {0x0440, U"p"}, {0x0441, U"c"}, {0x0442, U"t"}, {0x0443, U"y"}, {0x0445, U"x"}, {0x0451, U"e"},
    {0x0455, U"s"}, {0x0456, U"i"}, {0x0457, U"i"}, {0x0458, U"j"}, {0x04AF, U"y"}, {0x04BB, U"h"},
    {0x04CF, U"l"}, {0x0501, U"d"}, {0x051B, U"q"}, {0x051D, U"w"},
    // Roman numerals.
    {0x2160, U"i"}, {0x2161, U"ii"}, {0x2162, U"iii"}, {0x2163, U"iv"}, {0x2164, U"v"}, {0x2165, U"vi"},
    {0x2166, U"vii"}, {0x2167, U"viii"}, {0x2168, U"ix"}, {0x2169, U"x"}, {0x216A, U"xi"}, {0x216B, U"xii"},
    {0x216C, U"l"}, {0x216D, U"c"}, {0x216E, U"d"}, {0x216F, U"m"}, {0x2170, U"i"}, {0x2171, U"ii"},
    {0x2172, U"iii"}, {0x2173, U"iv"}, {0x2174, U"v"}, {0x2175, U"vi"}, {0x2176, U"vii"}, {0x2177, U"viii"},
    {0x2178, U"ix"}, {0x2179, U"x"}, {0x217A, U"xi"}, {0x217B, U"xii"}, {0x217C, U"l"}, {0x217D, U"c"},
    {0x217E, U"d"}, {0x217F, U"m"},
};

constexpr char32_t kFullWidthFirst = 0xFF01;  // '！'
constexpr char32_t kFullWidthLast = 0xFF5E;   // '～'
// Subtracted from a full-width form to get its ASCII character: U+FF41 minus 0xFEE0 is U+0061 'a'.
constexpr char32_t kFullWidthOffset = 0xFF01 - 0x21;

bool IsSpace(char32_t c) {
  // Blanks of every width, including the ideographic space and the Hangul fillers, leave nothing
  // in the skeleton.
  return c == 0x20 || c == 0x09 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0x3164 || c == 0xFFA0;
}

// Characters that show nothing: the soft hyphen, joiners and marks of
// direction, word joiners, the byte order mark, variation selectors.
bool IsInvisible(char32_t c) {
  // The replacement character counts as invisible here, so it also leaves nothing in the skeleton.
  return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) || c == kReplacementCharacter;
}

// Each capital moves to its small letter by a fixed offset within its block. U+00D7 and U+03A2 are
// skipped. U+0400 to U+040F sit 0x50 below their small forms, so U+0401 becomes U+0451.
char32_t LowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;      // Latin-1
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;   // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                 // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

const char32_t* LatinOf(char32_t c) {
  const auto* end = std::end(kLookAlikes);
  // The search finds a row only because kLookAlikes is sorted by code point; a row added out of
  // order may never be found.
  const auto* found = std::lower_bound(std::begin(kLookAlikes), end, c,
                                       [](const LookAlike& entry, char32_t wanted) { return entry.codePoint < wanted; });
  return found != end && found->codePoint == c ? found->latin : nullptr;
}

void AppendSkeletonOf(char32_t c, std::u32string& skeleton) {
  if (IsSpace(c) || IsInvisible(c)) return;
  if (c >= kFullWidthFirst && c <= kFullWidthLast) c -= kFullWidthOffset;
  // A capital is looked up before it is folded (the Greek Η looks like H,
  // its small η like n), a small letter of a capital not listed after.
  const char32_t* latin = LatinOf(c);
  // A code point in neither lookup is appended lowered: Greek U+0394 comes out as U+03B4, and
  // Latin 'A' as 'a'. A full-width 'A' was already shifted to 'A' above, so it also ends as 'a'.
  if (latin == nullptr) latin = LatinOf(c = LowerCase(c));
  if (latin != nullptr) {
    skeleton += latin;
  } else {
    skeleton += c;
  }
}

}  // namespace

// An empty name gives an empty skeleton.
std::u32string NameSkeleton(std::string_view gbkName) {
  const std::string utf8 = Utf8FromGbk(gbkName);
  std::u32string skeleton;
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = ReadUtf8Character(utf8, at);
    AppendSkeletonOf(character.codePoint, skeleton);
    at += character.length;
  }
  return skeleton;
}
