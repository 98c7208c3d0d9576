/*
 * Checks, case by case, that decodeBytes shows stored bytes as the expected text and that
 * editedBytes maps an edited text back to bytes.
 */
#include <gtest/gtest.h>

#include "common/widgets/EditedBytes.h"

namespace {

using widgets::decodeBytes;
using widgets::editedBytes;

// Bytes that are not UTF-8 show as their Latin-1 characters; an edit keeps
// every byte of what the operator left before and after it.
TEST(EditedBytes, AnEditKeepsTheBytesAroundItWhateverTheyAre) {
    // Each case has the stored bytes, the text decodeBytes must show for them, the text after the
    // operator's edit, and the bytes editedBytes must give back.
    struct Case {
        const char* what;
        std::string bytes;
        const char* shown;  // UTF-8
        const char* now;    // UTF-8
        std::string out;
    } const cases[] = {
        {"appended to Latin-1", "Gr\xF6\xDF" "e_DB", "Gr\u00F6\u00DF" "e_DB", "Gr\u00F6\u00DF" "e_DB2",
         "Gr\xF6\xDF" "e_DB2"},
        {"typed between Latin-1 bytes", "Gr\xF6\xDF" "e", "Gr\u00F6\u00DF" "e", "Gr\u00F6\u00E9\u00DF" "e",
         "Gr\xF6\xC3\xA9\xDF" "e"},
        {"a Latin-1 byte replaced", "Gr\xF6\xDF" "e", "Gr\u00F6\u00DF" "e", "Grosse", "Grosse"},
        {"UTF-8 and stray bytes mixed", "\xC3\xA4\xFF" "x", "\u00E4\u00FF" "x", "\u00E4\u00FF" "xy",
         "\xC3\xA4\xFF" "xy"},
        {"a character outside the first plane kept", "\xF0\x9F\x98\x80\xE4", "\U0001F600\u00E4",
         "\U0001F600-\u00E4", "\xF0\x9F\x98\x80-\xE4"},
        {"a truncated sequence is two Latin-1 bytes", "a\xE2\x82", "a\u00E2\u0082", "a\u00E2\u0082!",
         "a\xE2\x82!"},
        {"an overlong form is not UTF-8", "\xC0\xAF", "\u00C0\u00AF", "\u00C0\u00AF.", "\xC0\xAF."},
        {"all cleared", "\xF6", "\u00F6", "", ""},
        {"nothing left", "abc", "abc", "abc", "abc"},
    };
    // SCOPED_TRACE adds the case's name to every failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeBytes(c.bytes).text, QString::fromUtf8(c.shown));
        // Both halves are checked on each case, so a decoding that cannot be reversed fails even
        // when the shown text looks right.
        EXPECT_EQ(editedBytes(c.bytes, QString::fromUtf8(c.now)), c.out);
    }
}

}  // namespace
