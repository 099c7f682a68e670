// The skeleton of a user name: what is left of it when the differences a
// reader cannot see are taken out, so that "ａｄｍｉｎ", "ＡＤＭＩＮ", "аdmin" (a
// Cyrillic а), "ɑdmin" and "admin" with an ideographic space all have the
// skeleton of "admin". Names are GBK bytes; the skeleton is built over
// their Unicode code points:
// - spaces of every width and invisible characters are dropped;
// - full-width forms become their ASCII characters;
// - Cyrillic and Greek letters that look like Latin ones, Latin letters
//   that look like others (ɑ, ɡ, ı) and the pinyin vowels with tone marks
//   become the plain Latin letter, Roman numerals their letters;
// - then letters are folded to lower case (Latin, Greek, Cyrillic).
// Latin letters and digits are not folded into each other ("l", "I", "1";
// "rn", "m"): ordinary names stay free.
#pragma once

#include <string>
#include <string_view>

std::u32string NameSkeleton(std::string_view gbkName);
