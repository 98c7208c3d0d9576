/*
 * Tests the login form as a live Qt widget. Each test writes a configuration file, opens
 * frmEditConfiguration with a main-window loader that only counts its calls, then checks the
 * controls, the message boxes the scripted boxes recorded, and whether the form went away. SetUp
 * resets the console globals to the world's directory before anything else. writeConfiguration
 * must run before openForm, because the controls are checked right after the form is shown. The
 * form is held by a QPointer so the tests and TearDown can tell when a login or a cancel has
 * destroyed it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>

#include "console/ConsoleGlobals.h"
#include "console/frmEditConfiguration.h"
#include "tests/console/ConsoleTestSupport.h"

namespace {

using console::frmEditConfiguration;
using console::globals;
using consoletest::ConsoleWorld;

class LoginFormTest : public ::testing::Test {
protected:
    // Runs before every test, so globals such as ConfigPath and LogFolder start from the world's
    // directory. writeConfiguration then replaces ConfigPath.
    void SetUp() override { consoletest::resetConsole(world.dir()); }

    void writeConfiguration(const std::string& text) {
        // Points the console at lib/plant.vux inside the world's directory. Binary mode writes the
        // text byte for byte, keeping the \r\n line ends and any non-UTF-8 bytes exactly as given.
        globals().ConfigPath = world.dir().file("lib/plant.vux").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any form reads the file.
        std::ofstream(globals().ConfigPath, std::ios::binary) << text;
    }

    frmEditConfiguration* openForm() {
        // This loader takes the place of opening the main window. It counts each call and reports
        // success, so a test learns whether a login went through by reading mainWindowsOpened.
        form = new frmEditConfiguration([this](std::string&) {
            ++mainWindowsOpened;
            return true;
        });
        form->show();
        return form;
    }

    template <class T>
    T* control(const char* name) const {
        // Looks a control up by object name among the form's children. It yields null when no
        // child of type T has that name, which the Enter test asserts against.
        return form->findChild<T*>(name);
    }

    // Closes a form that is still open, then delivers pending deferred deletes. This makes sure a
    // form scheduled for deletion is destroyed before the next test resets the globals.
    void TearDown() override {
        if (form)
            form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    // The pointer turns null once the form is destroyed, which is why the checks read form &&
    // form->isVisible().
    QPointer<frmEditConfiguration> form;
    int mainWindowsOpened = 0;
};

// ldbp=2 picks the platform entry checked below, and the user value loses its surrounding spaces.
// The file names no logdirectory, so the log box keeps the preset LogFolder. Auto Login depends on
// Save Password: clicking Save Password off both unchecks and disables it.
TEST_F(LoginFormTest, ConfigurationFileFillsTheControls) {
    writeConfiguration("ldbp=2\r\ndsn=" + world.dsnText() + "\r\nuser= operator \r\nsavepass=1\r\nautologin=1\r\n"
                       "huxbuscomponent=" + ConsoleWorld::kPlant1 + "\r\nwebdirectory=/srv/web\r\n");
    openForm();
    EXPECT_EQ(form->windowTitle(), "Login - Pellora Service Synchronizer ");
    EXPECT_EQ(control<QComboBox>("ComboPlatform")->currentText(), "Oracle");
    EXPECT_EQ(control<QLineEdit>("txtUserName")->text(), "operator");
    EXPECT_EQ(control<QLineEdit>("txtlog")->text().toStdString(), globals().LogFolder) << "preset kept";
    EXPECT_TRUE(control<QCheckBox>("ChkAutoLogin")->isChecked());
    EXPECT_TRUE(boxes.shown.empty());

    control<QCheckBox>("ChkSavePass")->click();
    EXPECT_FALSE(control<QCheckBox>("ChkAutoLogin")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("ChkAutoLogin")->isEnabled());
}

// Reading stops at the first line without '='. The dsn line before it has already reached its box,
// the user line after it never does, and one error box is shown.
TEST_F(LoginFormTest, LineWithoutEqualsSignIsReportedAndWhatWasReadStays) {
    writeConfiguration("dsn=first\r\nthis line has no sign\r\nuser=never\r\n");
    openForm();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Error in configuration file"});
    EXPECT_EQ(control<QLineEdit>("txtdsn")->text(), "first");
    EXPECT_EQ(control<QLineEdit>("txtUserName")->text(), "");
}

// With kPlant2, whose company differs from the 100 stored below, OK is refused with a conflict
// box, and the form is enabled again for another try. With kPlant1 and the single scripted input
// answered, the second OK opens the main window and the form is no longer visible. ConfigPath then
// points to plant.vux in LibFolder.
TEST_F(LoginFormTest, OkLogsInWithTheTypedValuesOrReEnablesTheForm) {
    openForm();
    control<QComboBox>("ComboPlatform")->setCurrentText("Microsoft SQL Server");
    control<QLineEdit>("txtdsn")->setText(QString::fromStdString(world.dsnText()));
    control<QLineEdit>("txtUserName")->setText("operator");
    control<QLineEdit>("txtconnection")->setText(ConsoleWorld::kPlant2);
    control<QLineEdit>("txtlog")->setText(QString::fromStdString(world.logDirectory().string()));
    world.execute("INSERT INTO tsparameters (comp, ldbp) VALUES (100, 1)");

    form->cmdOK_Click();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(mainWindowsOpened, 0);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text.rfind("Data Synch Conflict: ", 0), 0u);

    control<QLineEdit>("txtconnection")->setText(ConsoleWorld::kPlant1);
    boxes.inputs = {std::optional<std::string>("plant")};
    form->cmdOK_Click();
    // Lets the events posted by the login, such as the form's close, run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_FALSE(form && form->isVisible());
    EXPECT_EQ(globals().ConfigPath, globals().LibFolder + "/plant.vux");
}

// Escape pressed in a line edit closes the form the way Cancel does: no main window opens and no
// box appears.
TEST_F(LoginFormTest, EscCancelsTheFormAsCancelDoes) {
    openForm();
    control<QLineEdit>("txtdsn")->setFocus();
    QTest::keyClick(control<QLineEdit>("txtdsn"), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(form && form->isVisible());
    EXPECT_EQ(mainWindowsOpened, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

// Enter in a box logs in as OK does; on a button it presses that button.
TEST_F(LoginFormTest, EnterLogsInFromTheBoxesAndPressesTheButtonThatHasTheFocus) {
    // Each case gives the widget that takes focus, the key and modifiers clicked on it, and how
    // many main windows that should open: 1 where Enter logs in, 0 on the Cancel button.
    struct Case {
        const char* focused;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int loggedIn;
    };
    const Case cases[] = {{"txtPassword", Qt::Key_Return, Qt::NoModifier, 1},
                          {"txtdsn", Qt::Key_Enter, Qt::KeypadModifier, 1},
                          {"ChkSavePass", Qt::Key_Return, Qt::NoModifier, 1},
                          {"cmdCancel", Qt::Key_Return, Qt::NoModifier, 0}};
    // Inserted once for all four cases. Every case logs in as kPlant1, matching company 100.
    world.execute("INSERT INTO tsparameters (comp, ldbp) VALUES (100, 1)");
    for (const Case& c : cases) {
        // Rewritten before each case, because a successful login saves the form's values back into
        // the configuration file.
        writeConfiguration("ldbp=1\r\ndsn=" + world.dsnText() + "\r\nuser=operator\r\nhuxbuscomponent=" +
                           ConsoleWorld::kPlant1 + "\r\nlogdirectory=" + world.logDirectory().string() + "\r\n");
        mainWindowsOpened = 0;
        openForm();
        QWidget* focused = control<QWidget>(c.focused);
        ASSERT_NE(focused, nullptr) << c.focused;
        focused->setFocus();
        QTest::keyClick(focused, c.key, c.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(mainWindowsOpened, c.loggedIn) << c.focused << ::testing::PrintToString(boxes.texts());
        EXPECT_FALSE(form && form->isVisible()) << c.focused;
        // Destroys the closed form before the next openForm replaces the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
}

// A file written in another code page: the login's save writes the values the
// operator left alone back as the bytes the file held.
TEST_F(LoginFormTest, ValuesLeftAloneAreSavedAsTheBytesTheFileHeld) {
    // Single bytes that are not valid UTF-8 on their own, inside otherwise ASCII paths. The saved
    // file must give them back unchanged.
    const std::string web = "/srv/M\xFCnchen/web";
    const std::string masterData = "Stamm\xE4tze";
    writeConfiguration("ldbp=1\r\ndsn=" + world.dsnText() + "\r\nuser=operator\r\nhuxbuscomponent=" +
                       ConsoleWorld::kPlant1 + "\r\nlogdirectory=" + world.logDirectory().string() +
                       "\r\nwebdirectory=" + web + "\r\nmasterdatadirectory=" + masterData + "\r\n");
    world.execute("INSERT INTO tsparameters (comp, ldbp) VALUES (100, 1)");
    openForm();
    // A byte that is not UTF-8 shows as its Latin-1 character.
    EXPECT_EQ(control<QLineEdit>("txtwebdirectory")->text(), QString::fromUtf8("/srv/M\u00FCnchen/web"));
    // Only the user name is edited. That leaves webdirectory and masterdatadirectory as values
    // left alone, which must be saved as their original bytes.
    control<QLineEdit>("txtUserName")->setText("operator2");
    form->cmdOK_Click();
    QApplication::processEvents();
    ASSERT_EQ(mainWindowsOpened, 1) << ::testing::PrintToString(boxes.texts());
    std::ifstream saved(globals().ConfigPath, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(saved), {}};
    EXPECT_NE(text.find("\r\nwebdirectory=" + web + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nmasterdatadirectory=" + masterData + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nuser=operator2\r\n"), std::string::npos) << text;
}

// Six typed characters show as six stars, while text() still returns the real value.
TEST_F(LoginFormTest, PasswordShowsStarsAndTheFormFitsItsContentsInsideTheScreen) {
    writeConfiguration("password=\r\n");
    openForm();
    auto* password = control<QLineEdit>("txtPassword");
    password->setText("s3cret");
    EXPECT_EQ(password->displayText(), "******");
    EXPECT_EQ(password->text(), "s3cret");

    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a fixed size";
    // 6000 / 15 is 400 pixels.
    EXPECT_GE(form->width(), 6000 / 15) << "the designed width at the least";
    EXPECT_GE(form->width(), form->fontMetrics().horizontalAdvance(form->windowTitle()) + 100);
    // No empty band between the last box and the buttons: the buttons follow the tallest page.
    const QWidget* autoLogin = control<QCheckBox>("ChkAutoLogin");
    // The bottom edge of the Auto Login box in form coordinates, found by mapping the checkbox's
    // own height to the form.
    const int boxesBottom = autoLogin->mapTo(form, QPoint(0, autoLogin->height())).y();
    EXPECT_LT(control<QPushButton>("cmdOK")->y() - boxesBottom, 40);
    // The whole window must lie within the primary screen's available area.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(form->geometry()));
}

}  // namespace
