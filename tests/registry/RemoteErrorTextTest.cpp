/*
 * Checks that registry::encodeError and registry::decodeError round-trip an Error, and that
 * decoding any text not in the encoded form still yields an Error instead of failing.
 */
#include <gtest/gtest.h>

#include "common/registry/RemoteError.h"

using automation::Error;

namespace {

TEST(RemoteErrorText, ErrorsReadBackFromTheirOwnText) {
    // The second case puts backslashes and bars into both texts, and the third leaves both empty,
    // so the encoding must escape its own separators.
    const Error cases[] = {
        {100, "Handle Data Copy", "Could not get Message handler of an executing Service Synchronization Server"},
        {-1, "a\\|b|", "c|d\\e"},
        {0, "", ""},
    };
    for (const Error& error : cases) {
        const Error back = registry::decodeError(registry::encodeError(error));
        EXPECT_EQ(back.number(), error.number());
        EXPECT_EQ(back.source(), error.source());
        EXPECT_EQ(back.description(), error.description());
    }
}

TEST(RemoteErrorText, AForeignTextBecomesAnAutomationErrorThatKeepsIt) {
    // None of these has a numeric number field, so each falls back to ErrorNumber::Automation with
    // the whole input as its description.
    for (const char* text : {"", "no bars at all", "x|source|description", "|source|"}) {
        const Error error = registry::decodeError(text);
        EXPECT_EQ(error.number(), automation::ErrorNumber::Automation) << text;
        EXPECT_EQ(error.description(), text);
    }
}

}  // namespace
