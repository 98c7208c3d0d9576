/*
 * Checks EncodePWD and DecodePWD, the reversible scrambling of stored passwords. The tests cover
 * round trips for text and arbitrary bytes, one scrambled character per clear character, and that
 * no printable or Latin-1 character scrambles to something the line-based file reader would break
 * or trim.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/automation/Variant.h"
#include "common/config/PasswordScrambler.h"

namespace config {
namespace {

// Characters counted as the user sees them, so "same length" means the same
// number of characters, not bytes.
std::size_t characterCount(const std::string& utf8) {
    // A byte of the form 10xxxxxx continues a character, and every other byte starts one, so a
    // two-byte sequence counts 1 and a stray byte counts on its own.
    std::size_t count = 0;
    for (unsigned char byte : utf8)
        if ((byte & 0xC0) != 0x80)
            ++count;
    return count;
}

TEST(PasswordScrambler, NoPrintableCharacterBecomesALineBreakNulOrBlank) {
    for (int code = 32; code <= 126; ++code) {
        const std::string clear(1, static_cast<char>(code));
        const std::string scrambled = EncodePWD(clear);
        SCOPED_TRACE("character " + std::to_string(code));
        // The set holds a NUL, so the length-taking string constructor is needed; a plain literal
        // would stop at it.
        EXPECT_EQ(scrambled.find_first_of(std::string("\r\n\0 ", 4)), std::string::npos);
        // trimBlanks leaving the text unchanged means no edge character is one the reader would
        // trim.
        EXPECT_EQ(automation::trimBlanks(scrambled), scrambled);
        EXPECT_EQ(characterCount(scrambled), 1u);
        EXPECT_NE(scrambled, clear);
        EXPECT_EQ(DecodePWD(scrambled), clear);
    }
}

TEST(PasswordScrambler, PasswordOfEveryPrintableCharacterComesBackWhole) {
    std::string clear;
    for (int code = 32; code <= 126; ++code)
        clear += static_cast<char>(code);
    const std::string scrambled = EncodePWD(clear);
    EXPECT_EQ(characterCount(scrambled), clear.size());
    EXPECT_EQ(DecodePWD(scrambled), clear);
}

TEST(PasswordScrambler, TextsComeBackUnchanged) {
    const std::string cases[] = {
        "",
        " secret ",                   // blanks at the edges survive the reader's trimming
        "p\tass=word",                // tab and "=" stay
        "\xC3\xA9t\xC3\xA9",          // non-ASCII characters
        "\xE2\x82\xAC\xF0\x9F\x94\x91",  // three- and four-byte characters
        "\xFF\xC3(\x80" "a",          // stray bytes pass through
        "\xE2\x82" "b\xF0\x90\x80",   // cut-off sequences
    };
    for (const std::string& clear : cases) {
        SCOPED_TRACE(clear);
        EXPECT_EQ(DecodePWD(EncodePWD(clear)), clear);
        // The reverse also holds, so decoding these byte strings first and encoding them again
        // gives back the same bytes.
        EXPECT_EQ(EncodePWD(DecodePWD(clear)), clear);
    }
}

TEST(PasswordScrambler, AnyByteStringComesBackUnchanged) {
    // A fixed seed makes the 20,000 random strings the same on every run, so a failure can be
    // repeated.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string clear(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : clear)
            c = static_cast<char>(byte(random));
        ASSERT_EQ(DecodePWD(EncodePWD(clear)), clear);
    }
}

TEST(PasswordScrambler, NoLatinOneCharacterBecomesALineBreakNulOrBlank) {
    for (char32_t code = 0xA0; code <= 0xFF; ++code) {
        // Builds the two-byte UTF-8 form of each code from 0xA0 to 0xFF: 0xC0 | code >> 6, then
        // 0x80 | the low six bits, so 0xA0 gives C2 A0.
        const std::string clear{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        const std::string scrambled = EncodePWD(clear);
        EXPECT_EQ(scrambled.find_first_of(std::string("\r\n\0 ", 4)), std::string::npos) << int(code);
    }
}

}  // namespace
}  // namespace config
