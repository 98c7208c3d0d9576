/*
 * Checks the getters that turn stored text into numbers: pane ratio, screen position, grid column
 * widths, on/off flags and login settings. Each test stores a text in a fresh ConfigData and
 * compares the result. The tables spell out the rules for blanks, trailing text, rounding and
 * out-of-range input, and they differ from one getter to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/config/ConfigGetters.h"

namespace config {
namespace {

// Halves round to even before the range check: "5.5" gives 6 and "94.5" gives 94, both inside 5 to
// 95, while "95.5" rounds to 96 and falls back to 40. A leading tab or trailing text, as in "30x",
// also gives 40, though a blank after the number is accepted.
TEST(ConfigGetters, PaneRatioLiesIn5To95Else40) {
    struct Case {
        const char* paneratio;
        std::int32_t expected;
    } const cases[] = {
        {" 95", 95}, {"95", 95},  {"96", 40},   {"4", 40},     {"5", 5},       {"", 40},
        {"abc", 40}, {"30x", 40}, {"4.5", 40},  {"5.5", 6},    {"94.5", 94},   {"95.5", 40},
        {"33", 33},  {"1e99", 40}, {"nan", 40}, {"\t50", 40},  {" 50 ", 50},
    };
    for (const Case& c : cases) {
        ConfigData data;
        data.paneratio = c.paneratio;
        EXPECT_EQ(GetPaneRatio(data), c.expected) << '"' << c.paneratio << '"';
    }
}

// Parts are split on commas. Negatives become 0, a part beyond 16 bits or no number stays 0, and
// parts past the fourth are dropped.
TEST(ConfigGetters, ScreenKeepsOnlyPositiveParts) {
    struct Case {
        const char* screen;
        std::array<std::int16_t, 4> expected;
    } const cases[] = {
        {"", {0, 0, 0, 0}},
        {"   ", {0, 0, 0, 0}},
        {" 120, 240, 6000, 8000", {120, 240, 6000, 8000}},
        {"-120,-45, 6000, 8000", {0, 0, 6000, 8000}},  // window pushed past the screen's edge
        {" 100, 200", {100, 200, 0, 0}},
        {" 1, 2, 3, 4, 5", {1, 2, 3, 4}},
        {" 10.5, 11.5, 0.5, 1.5", {10, 12, 0, 2}},  // halves go to the even neighbour
        {"x, 200, 300, 400", {0, 200, 300, 400}},    // a part that is no number stays unset
        {" 40000, 200, 300, 400", {0, 200, 300, 400}},  // beyond 16 bits stays unset
        {",,, 400", {0, 0, 0, 400}},
    };
    for (const Case& c : cases) {
        ConfigData data;
        data.screen = c.screen;
        EXPECT_EQ(GetScreenPosition(data), c.expected) << '"' << c.screen << '"';
    }
}

// Same comma parsing with six slots, but each rounded part must lie in 1 to 99. "99.5" rounds to
// 100 and is dropped, "0.5" rounds to 0 and is dropped, and "1.5" rounds to 2.
TEST(ConfigGetters, GridColumnsKeepOnlyPartsFrom1To99) {
    struct Case {
        const char* gridcols;
        std::array<std::int16_t, 6> expected;
    } const cases[] = {
        {"", {0, 0, 0, 0, 0, 0}},
        {" 10, 0, 100, 20", {10, 0, 0, 20, 0, 0}},
        {" 20, 20, 20, 20, 20, 20", {20, 20, 20, 20, 20, 20}},
        {" 99, 1,-5, 99.5, 0.5, 1.5", {99, 1, 0, 0, 0, 2}},
        {" 10, 10, 10, 10, 10, 10, 10", {10, 10, 10, 10, 10, 10}},
        {"a,b, 30", {0, 0, 30, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ConfigData data;
        data.gridcols = c.gridcols;
        EXPECT_EQ(GetGridCols(data), c.expected) << '"' << c.gridcols << '"';
    }
}

// Unlike the pane ratio, flags accept trailing text: "1abc" reads its leading 1. "1.4" rounds to 1
// and is on, while "0.5" and "1.5" round to 0 and 2 and are off.
TEST(ConfigGetters, FlagsAreOnWhenTheRoundedNumberIsOne) {
    struct Case {
        const char* value;
        bool on;
    } const cases[] = {
        {"1", true},  {" 1", true},  {"1.4", true}, {"0.5", false}, {"1.5", false}, {"0", false},
        {"", false},  {"yes", false}, {"2", false}, {"1abc", true}, {"-1", false},
    };
    using Getter = bool (*)(const ConfigData&);
    struct Flag {
        std::string ConfigData::*member;
        Getter getter;
    } const flags[] = {
        {&ConfigData::timer, IsAutoSyncOn},
        {&ConfigData::tablequeuetimer, IsSerialSyncOn},
        {&ConfigData::savepass, IsSavePasswordOn},
        {&ConfigData::autologin, IsAutoLoginOn},
    };
    // Every flag getter runs over the same table, with the value stored through that flag's
    // pointer to member.
    for (const Flag& flag : flags)
        for (const Case& c : cases) {
            ConfigData data;
            data.*flag.member = c.value;
            EXPECT_EQ(flag.getter(data), c.on) << '"' << c.value << '"';
        }
}

// Text fields pass through untouched, the password's edge blanks included, while number fields
// take their leading number: "1x" gives 1 and "0.5" rounds to 0.
TEST(ConfigGetters, LoginValuesTakeTheLeadingNumber) {
    ConfigData data;
    data.SetDefaultConfig();
    data.ldbp = " 2";
    data.dsn = "plantdb";
    data.user = "op";
    data.password = " pw ";
    data.savepass = "1x";
    data.autologin = "0.5";
    data.database = "plant";
    data.huxbuscomponent = "cn=comp, o=root";
    data.logdirectory = "/var/log/sync";
    const DBConfig login = GetDBConfig(data);
    EXPECT_EQ(login.platform, 2);
    EXPECT_EQ(login.dsn, "plantdb");
    EXPECT_EQ(login.user, "op");
    EXPECT_EQ(login.password, " pw ");
    EXPECT_EQ(login.savepass, 1);
    EXPECT_EQ(login.autologin, 0);
    EXPECT_EQ(login.database, "plant");
    EXPECT_EQ(login.busComponent, "cn=comp, o=root");
    EXPECT_EQ(login.logDirectory, "/var/log/sync");

    // For ldbp, "1.5" and "2.5" both round to 2, and a value beyond 32-bit range gives 0, like
    // text that is no number.
    struct Case {
        const char* ldbp;
        std::int32_t platform;
    } const cases[] = {{"", 0}, {"abc", 0}, {"1.5", 2}, {"2.5", 2}, {"99999999999", 0}};
    for (const Case& c : cases) {
        data.ldbp = c.ldbp;
        EXPECT_EQ(GetDBConfig(data).platform, c.platform) << '"' << c.ldbp << '"';
    }
}

}  // namespace
}  // namespace config
