#pragma once

#include <string>
#include <string_view>

namespace config {

// The scrambling key of stored passwords, shared by the console and the
// configuration selector so that each reads the other's files. It only keeps a
// password from being read at a glance; it protects nothing.
//
// Scrambling works on characters (code points of the UTF-8 text). A key above
// U+00FF turns every character up to U+00FF, printable ASCII included, into
// one above U+00FF, so a scrambled password never holds a line break, a NUL or
// a blank that the reader's trimming would strip. A key below U+0800 leaves
// the bits that tell surrogates apart untouched, so every valid character
// stays a valid character.
inline constexpr char32_t kPasswordScrambleKey = U'\u0280';

// Each character exclusive-or the key; the result has as many characters as
// the input, and scrambling twice gives the input back. Bytes that are not
// valid UTF-8 pass through unchanged, so even such input survives.
std::string EncodePWD(std::string_view sInputString);
std::string DecodePWD(std::string_view sInputString);

}  // namespace config
