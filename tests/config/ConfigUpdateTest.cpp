/*
 * Checks how UpdateConfigFromScreen copies the login form and the main window's closing state into
 * ConfigData texts. The form overload trims text fields and turns the platform text and check
 * boxes into "1" or "0" texts. The window overload writes its numbers as text and keeps the saved
 * layout when the window gives no usable size.
 */
#include <gtest/gtest.h>

#include "common/config/ConfigGetters.h"
#include "common/config/ConfigUpdate.h"

namespace config {
namespace {

// Every text field has blanks at its edges, so the tests can see which fields get trimmed.
LoginFormValues filledForm() {
    LoginFormValues form;
    form.platformText = " Microsoft SQL Server ";
    form.dsn = " plantdb ";
    form.database = " plant";
    form.user = "op ";
    form.password = " secret ";
    form.savePassword = true;
    form.autoLogin = true;
    form.busComponent = " cn=comp, o=root ";
    form.logDirectory = " /var/log/sync ";
    form.webDirectory = " /srv/web ";
    form.masterDataDirectory = " md ";
    return form;
}

TEST(ConfigUpdate, LoginFormTextsAreTrimmedButThePasswordIsNot) {
    ConfigData data;
    data.SetDefaultConfig();
    data.screen = " 1, 2, 3, 4";
    UpdateConfigFromScreen(data, filledForm());
    EXPECT_EQ(data.ldbp, "1");
    EXPECT_EQ(data.dsn, "plantdb");
    EXPECT_EQ(data.database, "plant");
    EXPECT_EQ(data.user, "op");
    EXPECT_EQ(data.password, " secret ");
    EXPECT_EQ(data.savepass, "1");
    EXPECT_EQ(data.autologin, "1");
    EXPECT_EQ(data.huxbuscomponent, "cn=comp, o=root");
    EXPECT_EQ(data.logdirectory, "/var/log/sync");
    EXPECT_EQ(data.webdirectory, "/srv/web");
    EXPECT_EQ(data.masterdatadirectory, "md");
    EXPECT_EQ(data.screen, " 1, 2, 3, 4");  // the window's state is not the form's
}

// The platform text is trimmed, since the blank-edged text of filledForm still gives "1", and then
// compared case by case. Only the exact list text gives "1"; anything else gives "2". Without Save
// Password, the password is cleared and savepass is "0".
TEST(ConfigUpdate, LoginFormPlatformAndUnsavedPassword) {
    struct Case {
        const char* platformText;
        bool savePassword;
        const char* ldbp;
        const char* password;
        const char* savepass;
    } const cases[] = {
        {"Oracle", true, "2", " secret ", "1"},
        {"Microsoft SQL Server", false, "1", "", "0"},
        {"microsoft sql server", true, "2", " secret ", "1"},  // the platform text is compared exactly
    };
    for (const Case& c : cases) {
        LoginFormValues form = filledForm();
        form.platformText = c.platformText;
        form.savePassword = c.savePassword;
        ConfigData data;
        UpdateConfigFromScreen(data, form);
        EXPECT_EQ(data.ldbp, c.ldbp) << c.platformText;
        EXPECT_EQ(data.password, c.password) << c.platformText;
        EXPECT_EQ(data.savepass, c.savepass) << c.platformText;
    }
}

// left is negative, so the stored screen keeps -60 while GetScreenPosition later reads that part
// as 0.
MainWindowState closedWindow() {
    MainWindowState window;
    window.currentRecord = 12;
    window.left = -60;
    window.top = 120;
    window.height = 6000;
    window.width = 8000;
    window.autoSync = true;
    window.serialSync = false;
    window.autoLogin = true;
    window.gridColumnWidths = {125, 375, 1000, 1000, 1000, 1500};
    window.gridWidth = 1000;
    window.treeWidth = 2500;
    window.innerWidth = 4000;
    return window;
}

TEST(ConfigUpdate, MainWindowStateIsWrittenAsNumberTexts) {
    ConfigData data;
    // Grid widths become percentages of gridWidth: 125 of 1000 is 12.5. 1000 and 1500 are written
    // as 100 and 150, even though GetGridCols would drop them as beyond 99.
    UpdateConfigFromScreen(data, closedWindow());
    EXPECT_EQ(data.currenttable, " 12");
    // The raw -60 is stored; only the getter below clamps it to 0.
    EXPECT_EQ(data.screen, "-60, 120, 6000, 8000");
    EXPECT_EQ(data.timer, "1");
    EXPECT_EQ(data.tablequeuetimer, "0");
    EXPECT_EQ(data.autologin, "1");
    // 12.5, 37.5 and 62.5 go to the even neighbours.
    EXPECT_EQ(data.gridcols, " 12, 38, 100, 100, 100, 150");
    // The pane ratio is treeWidth over innerWidth in percent: 2500 / 4000 = 62.5, rounded to the
    // even 62.
    EXPECT_EQ(data.paneratio, " 62");
    EXPECT_EQ(GetPaneRatio(data), 62);
    EXPECT_EQ(GetScreenPosition(data), (std::array<std::int16_t, 4>{0, 120, 6000, 8000}));
}

// With the window minimized and both widths zero, screen, gridcols and paneratio keep their
// earlier texts, while the current record is still written.
TEST(ConfigUpdate, MinimizedOrEmptyWindowKeepsThePreviousLayout) {
    ConfigData data;
    data.screen = " 1, 2, 3, 4";
    data.gridcols = " 20, 20, 20, 20, 20, 20";
    data.paneratio = " 40";
    MainWindowState window = closedWindow();
    window.minimized = true;
    window.gridWidth = 0;
    window.innerWidth = 0;
    UpdateConfigFromScreen(data, window);
    EXPECT_EQ(data.screen, " 1, 2, 3, 4");
    EXPECT_EQ(data.gridcols, " 20, 20, 20, 20, 20, 20");
    EXPECT_EQ(data.paneratio, " 40");
    EXPECT_EQ(data.currenttable, " 12");
}

}  // namespace
}  // namespace config
