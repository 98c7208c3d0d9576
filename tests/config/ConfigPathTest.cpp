/*
 * Checks the naming rules for configuration files: which names count as one, when the extension is
 * appended, and how a bare name becomes a path in the lib folder.
 */
#include <gtest/gtest.h>

#include "common/config/ConfigPath.h"

namespace config {
namespace {

// The extension test is case-sensitive but ignores blanks around the name, so "plant.vux  " counts
// and "plant.VUX" does not. A name that is only ".vux" still counts.
TEST(ConfigPath, ConfigurationFileNamesEndInLowerCaseVux) {
    struct Case {
        const char* name;
        bool isConfigFile;
    } const cases[] = {
        {"plant.vux", true},   {"plant.VUX", false}, {"plant.vux.bak", false}, {"plant", false},
        {".vux", true},        {"", false},          {"   ", false},           {"plant.vux  ", true},
        {"  plant.vux", true}, {"vux", false},       {"plant.Vux", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConfigFile(c.name), c.isConfigFile) << '"' << c.name << '"';
}

// The extension is appended only when IsConfigFile says no, so "plant.VUX" gains a second
// extension while "plant.vux " stays as it is.
TEST(ConfigPath, ExtensionIsAddedOnlyWhenMissing) {
    struct Case {
        const char* name;
        const char* expected;
    } const cases[] = {
        {"plant", "plant.vux"},
        {"plant.vux", "plant.vux"},
        {"plant.VUX", "plant.VUX.vux"},
        {" plant ", " plant .vux"},  // the name is not trimmed
        {"plant.vux ", "plant.vux "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddConfigExtension(c.name), c.expected) << '"' << c.name << '"';
}

// A path starting with "/" is returned unchanged. Any other name, subfolders included, goes under
// the lib folder with exactly one separator and gets the extension rule.
TEST(ConfigPath, NamesLieInTheLibFolderAndFullPathsStay) {
    struct Case {
        const char* path;
        const char* libFolder;
        const char* expected;
    } const cases[] = {
        {"plant", "/opt/sync/lib", "/opt/sync/lib/plant.vux"},
        {"plant.vux", "/opt/sync/lib", "/opt/sync/lib/plant.vux"},
        {"plant", "/opt/sync/lib/", "/opt/sync/lib/plant.vux"},
        {"my plant", "/opt/sync/lib", "/opt/sync/lib/my plant.vux"},
        {"sub/plant", "/opt/sync/lib", "/opt/sync/lib/sub/plant.vux"},
        {"/home/op/plant", "/opt/sync/lib", "/home/op/plant"},  // full path: even without extension
        {"/home/op/plant.vux", "/opt/sync/lib", "/home/op/plant.vux"},
        {"plant.VUX", "/opt/sync/lib", "/opt/sync/lib/plant.VUX.vux"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeFullPath(c.path, c.libFolder), c.expected) << '"' << c.path << '"';
}

}  // namespace
}  // namespace config
