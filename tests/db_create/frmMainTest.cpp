/*
 * Drives the database-creation dialog through its widgets as an operator would, with clicks, typed
 * keys and focus moves, and checks its captions, tooltips, layout, field checks, file chooser and
 * full runs. The fixture builds the form over a ScriptedMessages recorder, so boxes are recorded
 * rather than shown. SetUp then puts the form on the server engine and waits until it is the
 * active window. The frmMainRun tests instead use real QtMessages boxes, with a polling timer that
 * answers the progress window and the closing box while the Create click's run is still going.
 * Each run test compares the folder's files and odbc.ini before and after, so a cancelled run must
 * leave both as they were.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "db_create/QtMessages.h"
#include "db_create/clsDbCreate.h"
#include "db_create/frmMain.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EventLoopTurns.h"

namespace {

using dbcreate::frmMain;
using dbcreate::MessageIcon;
using dbcreatetest::ScriptedMessages;

// Holds one form per test; messages is declared before form so it is already constructed when form
// is built from it.
class frmMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbcreatetest::resetOdbcIni();
        // The captions and checks of a server engine, with a login.
        chooseEngine("PostgreSQL");
        // The form must be shown and active before any test, else focus moves and key clicks would
        // not reach its fields; the wait is bounded by the shared hang ceiling, so a window that
        // never activates fails SetUp instead of hanging.
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, testsupport::kHangCeilingMs));
    }
    // Selects by visible caption; an unknown caption gives findText -1, which setCurrentIndex
    // takes as no selection.
    void chooseEngine(const char* caption) {
        auto* engine = control<QComboBox>("cboEngine");
        engine->setCurrentIndex(engine->findText(caption));
    }
    template <class W = QLineEdit>
    W* control(const char* name) {
        W* widget = form.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Enters text by keystrokes so the form's own key handling runs: focus first, then select all
    // so the typed text replaces the old text instead of being added to it.
    void type(const char* name, const QString& text) {
        QLineEdit* field = control(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Goes through QAbstractButton so the same helper clicks push buttons and check boxes.
    void click(const char* name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    // Focus checks run on the next turns of the event loop.
    void settle() { ASSERT_TRUE(testsupport::letEventLoopTurn()); }

    ScriptedMessages messages;
    frmMain form{messages};
};

// Each caption is found through the label whose buddy is the field, not through the label's
// position, and tooltips are compared only by their start.
TEST_F(frmMainTest, DialogShowsItsFieldsWithCaptionsAndTipsAndNothingIsClipped) {
    EXPECT_EQ(form.windowTitle(), "Create Database and DSN");
    struct Field {
        const char* name;
        const char* caption;
        const char* tipStart;
    } fields[] = {
        {"txtServer", "SQL Server", "Fill the name of the SQL Server in this Field."},
        {"txtUser", "User Name", "Fill the user name."},
        {"txtPassword", "Password", "Fill the password corresponding to the user name. "},
        {"txtDatabase", "Database", "Fill the name of the Database."},
        {"txtScriptFile", "SQLScript File", "Mention the complete path of the SQL Script file name."},
        {"txtDsn", "System DSN Name", "Fill the name of the DSN."},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        QLineEdit* field = control(f.name);
        EXPECT_TRUE(field->toolTip().startsWith(f.tipStart)) << field->toolTip().toStdString();
        // The last label whose buddy is the field wins; if none is, the ASSERT ends the test.
        QLabel* label = nullptr;
        for (QLabel* candidate : form.findChildren<QLabel*>())
            if (candidate->buddy() == field)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), f.caption);
    }
    EXPECT_EQ(control("txtPassword")->echoMode(), QLineEdit::Password);
    // PostgreSQL is the second of two entries; the next test reaches SQLite with one Up key from
    // it, so SQLite is the first.
    EXPECT_EQ(control<QComboBox>("cboEngine")->count(), 2);
    EXPECT_EQ(control<QComboBox>("cboEngine")->itemText(1), "PostgreSQL");
    // The ampersand marks the mnemonic letter, so Close is reached with Alt+O and Create with
    // Alt+C.
    EXPECT_EQ(control<QPushButton>("cmdCreate")->text(), "&Create");
    EXPECT_EQ(control<QPushButton>("cmdCancel")->text(), "Cl&ose");
    EXPECT_EQ(control<QPushButton>("cmdBrowse")->text(), "...");

    // Every control lies inside its parent and has at least the room it asks for.
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Hidden widgets, top-level windows and parentless widgets are skipped because their
        // geometry is not placed inside a parent.
        if (!widget->isVisible() || widget->isWindow() || !widget->parentWidget())
            continue;
        SCOPED_TRACE(widget->objectName().toStdString() + " " + widget->metaObject()->className());
        // geometry is in the parent's coordinates, so it is compared with the parent's rect(),
        // whose origin is zero.
        EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry())) << widget->geometry().width();
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget))
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        // The text is measured without the mnemonic ampersand, so "&Create" is measured as
        // "Create", and the button must be more than 8 pixels wider than it.
        if (auto* button = qobject_cast<QPushButton*>(widget))
            EXPECT_GT(button->width(), button->fontMetrics().horizontalAdvance(button->text().remove('&')) + 8);
    }
}

// SQLite takes a folder and no login: the captions, tips and checks say so,
// and the login keeps its text for a server engine. Chosen by the keyboard.
TEST_F(frmMainTest, CaptionsAndRequiredFieldsFollowTheEngine) {
    auto* engine = control<QComboBox>("cboEngine");
    control("txtUser")->setText("operator");
    engine->setFocus();
    // With PostgreSQL at index 1, Up moves to index 0, changing the engine the way a keyboard user
    // would.
    QTest::keyClick(engine, Qt::Key_Up);
    ASSERT_EQ(engine->currentText(), "SQLite");
    QLabel* serverCaption = nullptr;
    for (QLabel* candidate : form.findChildren<QLabel*>())
        if (candidate->buddy() == control("txtServer"))
            serverCaption = candidate;
    ASSERT_NE(serverCaption, nullptr);
    EXPECT_EQ(serverCaption->text(), "Database Folder");
    EXPECT_TRUE(control("txtServer")->toolTip().startsWith("Fill the folder of the database file."));
    // The login fields are disabled rather than hidden, so their text stays.
    EXPECT_FALSE(control("txtUser")->isEnabled());
    EXPECT_FALSE(control("txtPassword")->isEnabled());
    EXPECT_GE(serverCaption->width(), serverCaption->minimumSizeHint().width()) << "the longer caption is not clipped";
    EXPECT_TRUE(form.rect().contains(serverCaption->geometry()));

    // An empty folder is named as such; no user name is asked for.
    control("txtServer")->setFocus();
    // Tabbing out of the empty folder field runs its leave check once the event loop turns; the
    // message uses the folder caption instead of "SQL Server".
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Database Folder cannot be Empty."});
    // With the user cleared and both steps off, any check on the user name would show a message,
    // so an empty list proves that SQLite does not ask for it.
    control("txtUser")->clear();
    control("txtServer")->setText("/srv/ostrel");
    control("txtDatabase")->setText("plant");
    control<QCheckBox>("CheckDatabase")->setChecked(false);
    control<QCheckBox>("CheckDSN")->setChecked(false);
    messages.shown.clear();
    click("cmdCreate");
    settle();
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.texts());

    // Back on PostgreSQL, server "/srv/ostrel" and database "plant" are filled but the user was
    // cleared, so Create stops at the user name.
    QTest::keyClick(engine, Qt::Key_Down);
    ASSERT_EQ(engine->currentText(), "PostgreSQL");
    EXPECT_EQ(serverCaption->text(), "SQL Server");
    EXPECT_TRUE(control("txtUser")->isEnabled());
    EXPECT_TRUE(control("txtPassword")->isEnabled());
    click("cmdCreate");
    settle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"User Name cannot be Empty."});
}

TEST_F(frmMainTest, CheckBoxesEnableTheScriptAndDsnFields) {
    EXPECT_TRUE(control<QCheckBox>("CheckDatabase")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("CheckDSN")->isChecked());
    // The path typed while the box is checked must survive unchecking; unchecking only disables
    // the field and the browse button.
    type("txtScriptFile", "/x/create.sql");
    click("CheckDatabase");
    EXPECT_FALSE(control("txtScriptFile")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("cmdBrowse")->isEnabled());
    EXPECT_EQ(control("txtScriptFile")->text(), "/x/create.sql");
    // The database box leaves the DSN field alone; only CheckDSN disables it.
    EXPECT_TRUE(control("txtDsn")->isEnabled());
    click("CheckDSN");
    EXPECT_FALSE(control("txtDsn")->isEnabled());
    click("CheckDatabase");
    EXPECT_TRUE(control("txtScriptFile")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("cmdBrowse")->isEnabled());
}

TEST_F(frmMainTest, CreateChecksTheRequiredFieldsInOrderAndFocusesTheFirstEmptyOne) {
    // The cases show the order server, database, user, script, DSN: "database next" has the user
    // filled and "user after database" has the database filled, so the user is checked after the
    // database.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> filled;
        bool database;
        bool dsn;
        const char* message;  // nullptr: the run starts
        const char* focused;
    } cases[] = {
        {"all empty", {}, true, true, "SQL Server cannot be Empty.", "txtServer"},
        {"database next", {{"txtServer", "srv"}, {"txtUser", "sa"}}, true, true, "Database cannot be Empty.", "txtDatabase"},
        {"user after database", {{"txtServer", "srv"}, {"txtDatabase", "db"}}, true, true, "User Name cannot be Empty.", "txtUser"},
        {"blanks are empty", {{"txtServer", "srv"}, {"txtDatabase", "db"}, {"txtUser", "sa"}, {"txtScriptFile", "   "}},
         true, true, "SQLScript File cannot be Empty.", "txtScriptFile"},
        {"DSN last", {{"txtServer", "srv"}, {"txtDatabase", "db"}, {"txtUser", "sa"}, {"txtScriptFile", "s.sql"}},
         true, true, "System DSN Name cannot be Empty.", "txtDsn"},
        {"both steps off", {{"txtServer", "srv"}, {"txtDatabase", "db"}, {"txtUser", "sa"}}, false, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field is cleared before each case so text from the previous case cannot leak into
        // it.
        for (const char* name : {"txtServer", "txtUser", "txtDatabase", "txtScriptFile", "txtDsn"})
            control(name)->clear();
        for (const auto& [name, text] : c.filled)
            control(name)->setText(text);
        control<QCheckBox>("CheckDatabase")->setChecked(c.database);
        control<QCheckBox>("CheckDSN")->setChecked(c.dsn);
        messages.shown.clear();
        click("cmdCreate");
        settle();
        // With both steps off and server, database and user filled, nothing is reported.
        if (!c.message) {
            EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.texts());
            continue;
        }
        // Exactly one message, because checking stops at the first empty field; the ASSERT ends
        // the whole loop if not.
        ASSERT_EQ(messages.shown.size(), 1u) << ::testing::PrintToString(messages.texts());
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(messages.shown[0].title, "Database Creation Utility");
        // The focus lands on the field named in the message, as in the case table.
        EXPECT_EQ(QApplication::focusWidget(), control(c.focused));
    }
}

TEST_F(frmMainTest, EmptyFieldHoldsTheFocusOnceAndLetsItGoAtTheNextAttempt) {
    control("txtServer")->setFocus();
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"SQL Server cannot be Empty."});
    EXPECT_EQ(QApplication::focusWidget(), control("txtServer"));
    // A second Tab shows the message again, two in total, but now lets the focus move on to the
    // user field, so an empty field holds the focus only once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), control("txtUser"));

    // The DSN field's text has no period; the password field is never checked.
    messages.shown.clear();
    // Leaving the empty password field shows nothing.
    control("txtPassword")->setFocus();
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_TRUE(messages.shown.empty());
    control("txtDsn")->setFocus();
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"System DSN Name cannot be Empty"});
}

// The whole text is selected on focus, so typing replaces it; settle lets the selection made after
// the focus change happen.
TEST_F(frmMainTest, FocusSelectsTheWholeText) {
    control("txtDatabase")->setText("Plant");
    control("txtDatabase")->setFocus();
    settle();
    EXPECT_EQ(control("txtDatabase")->selectedText(), "Plant");
}

TEST_F(frmMainTest, BrowseFillsTheScriptFieldAndCancelKeepsIt) {
    // SYNC_SQL_DIR is a path given to the build; the script file there must exist for the dialog
    // to accept it.
    const std::string chosen = std::string(SYNC_SQL_DIR) + "/create_sqlite.sql";
    // The second, cancelled pass expects the same path as the first, so Escape must leave the
    // field as the accepted pass filled it.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        QString title;
        QStringList filters;
        // Answers the file dialog while it is open: it may take the chosen file
        // only once it has read the file's folder.
        QTimer answer;
        // Polls every 50 ms; the timer fires inside the modal dialog's own event loop.
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Found by object name as a child of the form, so it is a Qt-drawn dialog parented to
            // the form, whose inner widgets can be reached.
            QFileDialog* dialog = form.findChild<QFileDialog*>("CommonDialogSelectSQLFile");
            if (!dialog || !dialog->isVisible())
                return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            // As an operator would: the path typed into the name field, then Return; or Escape.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            // If the name field is not there yet on accept, nothing is done and the next tick
            // tries again.
            if (accept && name) {
                name->setText(QString::fromStdString(chosen));
                QTest::keyClick(name, Qt::Key_Return);
            } else if (!accept) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
        answer.start();
        // The click returns only after the modal file dialog has closed, which is why the timer is
        // stopped right after it.
        click("cmdBrowse");
        answer.stop();
        EXPECT_EQ(title, "Choose SQL Script File");
        EXPECT_EQ(filters, QStringList{"Sql Files (*.sql)"});
        EXPECT_EQ(control("txtScriptFile")->text().toStdString(), chosen);
    }
}

TEST_F(frmMainTest, CreateRunsTheJobWithTheDialogsValuesAndStaysOpenForAnother) {
    dbcreatetest::EngineWorld world(testsupport::TestEngine::SQLite);
    chooseEngine("SQLite");
    // For SQLite the server field takes the folder that EngineWorld prepared.
    type("txtServer", QString::fromStdString(world.dir().path().string()));
    type("txtUser", "operator");
    // Typed with spaces; the expected message names 'Plant', so the run trims the database name.
    type("txtDatabase", " Plant ");
    type("txtScriptFile", QString::fromStdString(world.creationScript()));
    type("txtDsn", "ordune_dialog");
    // The whole run happens inside the click, so the closing message is recorded by the time it
    // returns.
    click("cmdCreate");
    ASSERT_EQ(messages.shown.size(), 1u) << ::testing::PrintToString(messages.texts());
    EXPECT_EQ(messages.shown[0].text, "Database 'Plant' created on the Server '" + world.dir().path().string() +
                                          "'\n\nTables inserted into the database 'Plant'\n\n'ordune_dialog' added to "
                                          "the System DSN list");
    // Queries through the new DSN for row 1 of tstables, proving the script ran and the DSN points
    // at the new database.
    EXPECT_EQ(world.count("DSN=ordune_dialog;", "SELECT count(*) FROM tstables WHERE tableid = 1"), 1);
    EXPECT_TRUE(form.isVisible());
    // The override cursor set for the run has been removed again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Again with the same values: the database exists now and the operator says No.
    messages.shown.clear();
    click("cmdCreate");
    // Two messages: the question about the existing database, then a closing box with only the DSN
    // line, which now reports the DSN as replaced since it already exists.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[0].question);
    EXPECT_EQ(messages.shown[1].text, "'ordune_dialog' replaced in the System DSN list");
}

// Enter in a field is "&Create": the field checks, then the run; the file
// chooser never opens.
TEST_F(frmMainTest, EnterInAnyFieldCreatesAndNeverOpensTheFileChooser) {
    // Counts and rejects any file dialog found, so a chooser opened by Enter would be seen without
    // blocking the test.
    int choosersOpened = 0;
    QTimer closeChooser;
    closeChooser.setInterval(20);
    QObject::connect(&closeChooser, &QTimer::timeout, [&] {
        // findChild with no name matches any QFileDialog child of the form.
        if (auto* chooser = form.findChild<QFileDialog*>(); chooser && chooser->isVisible()) {
            ++choosersOpened;
            chooser->reject();
        }
    });
    closeChooser.start();
    // With all fields empty, Return in each field, including the script field beside the browse
    // button, must run Create's checks, which stop at the server field.
    for (const char* name : {"txtServer", "txtUser", "txtPassword", "txtDatabase", "txtScriptFile", "txtDsn"}) {
        SCOPED_TRACE(name);
        messages.shown.clear();
        control(name)->setFocus();
        settle();
        QTest::keyClick(control(name), Qt::Key_Return);
        settle();
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"SQL Server cannot be Empty."});
        EXPECT_EQ(QApplication::focusWidget(), control("txtServer"));
    }

    dbcreatetest::EngineWorld world(testsupport::TestEngine::SQLite);
    chooseEngine("SQLite");
    type("txtServer", QString::fromStdString(world.dir().path().string()));
    type("txtDatabase", "Plant");
    type("txtScriptFile", QString::fromStdString(world.creationScript()));
    type("txtDsn", "ordune_enter");
    messages.shown.clear();
    // Keypad Enter is tried too, on the last field, and starts a full run once every field is
    // filled.
    QTest::keyClick(control("txtDsn"), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Database 'Plant' created on the Server '" +
                                                         world.dir().path().string() +
                                                         "'\n\nTables inserted into the database 'Plant'\n\n"
                                                         "'ordune_enter' added to the System DSN list"});
    EXPECT_EQ(choosersOpened, 0);
}

TEST_F(frmMainTest, CloseEndsTheDialog) {
    click("cmdCancel");
    EXPECT_FALSE(form.isVisible());
}

// Counts the times a widget is painted.
class PaintCounter : public QObject {
public:
    // Counted by eventFilter once the counter is installed on a widget.
    int paints = 0;

    // Called on each turn once the window watched for has shown: true when
    // the dialog painted since the first call (or, should it never, once the
    // hang ceiling passed, so that the test ends); asks for a paint meanwhile.
    bool paintedSinceShown(QWidget& form) {
        // The first call takes the count at that moment and starts the clock; later calls measure
        // against it.
        if (!m_paintsWhenShown) {
            m_paintsWhenShown = paints;
            m_sinceShown.start();
        }
        // If 5 paints were counted at the first call and still 5 now, since is 0: the form is
        // asked to repaint and false returned, until a paint arrives or kHangCeilingMs passes.
        const int since = paints - *m_paintsWhenShown;
        if (since == 0 && m_sinceShown.elapsed() < testsupport::kHangCeilingMs) {
            form.update();
            return false;
        }
        // Only the count at the first true answer is kept, so later calls do not change
        // paintsWhileShown().
        if (!m_paintsWhileShown)
            m_paintsWhileShown = since;
        return true;
    }
    // The paints counted when paintedSinceShown() first said true.
    int paintsWhileShown() const { return m_paintsWhileShown.value_or(0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base returns false, so the paint event still reaches the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    std::optional<int> m_paintsWhenShown;
    std::optional<int> m_paintsWhileShown;
    QElapsedTimer m_sinceShown;
};

// Shows the dialog active, as the operator meets it, filled for a run on a
// SQLite folder.
void showFilledForRun(frmMain& form, const std::filesystem::path& folder, const std::string& database,
                      const std::string& script, const std::string& dsn) {
    // An ASSERT here only returns from this void helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, testsupport::kHangCeilingMs));
    const struct {
        const char* name;
        std::string text;
    } fields[] = {{"txtServer", folder.string()},
                  {"txtUser", "operator"},
                  {"txtDatabase", database},
                  {"txtScriptFile", script},
                  {"txtDsn", dsn}};
    // Set directly rather than typed, so no field checks run while filling.
    for (const auto& f : fields)
        form.findChild<QLineEdit*>(f.name)->setText(QString::fromStdString(f.text));
}

// With its real message boxes: a long run keeps the dialog painting and shows
// a window that says what runs and offers Cancel, which stops the tool; the
// run then reports that it was cancelled and leaves nothing made.
TEST(frmMainRun, LongRunShowsWhatRunsAndCancelStopsItLeavingNothing) {
    dbcreatetest::resetOdbcIni();
    // Kept to prove later that the cancelled run left odbc.ini unchanged.
    const std::string odbcIni = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    dbcreatetest::EngineWorld world(testsupport::TestEngine::SQLite);
    // The recursive query has no end condition, so the tool runs until it is cancelled.
    const std::string script = world.writeScript(
        "endless.sql", "CREATE TABLE t (id INTEGER);\n"
                       "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                       "SELECT x FROM c);\n");
    // The folder's files before the run, to prove the database file was removed after the cancel.
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    // Real message boxes, so they show up as the active modal widget that the watcher answers.
    dbcreate::QtMessages messages;
    frmMain form(messages);
    ASSERT_NO_FATAL_FAILURE(showFilledForRun(form, world.dir().path(), "Endless", script, "ordune_endless"));
    PaintCounter painted;
    // Installed after the form is shown, so it counts only paints from here on.
    form.installEventFilter(&painted);

    // What the operator sees while the run goes on: the window, which is
    // cancelled once the dialog has painted meanwhile, then the closing box.
    QRect progressFrame;
    QRect cancelButton;
    QString progressText;
    QString closingText;
    QTimer watcher;
    // Polls every 20 ms; it fires inside the event loops that run during the Create click.
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // A message box means the run is over: its text is kept, OK is clicked and polling ends.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closingText = box->text();
            box->button(QMessageBox::Ok)->click();
            watcher.stop();
            return;
        }
        auto* progress = form.findChild<QProgressDialog*>("RunProgress");
        // A set progressText means Cancel was already clicked, so later ticks do nothing until the
        // closing box comes.
        if (!progress || !progress->isVisible() || !progressText.isEmpty())
            return;
        // Cancelled once the dialog has painted while the script runs (or,
        // should it never, at the ceiling, so that the test ends).
        if (!painted.paintedSinceShown(form))
            return;
        progressFrame = progress->frameGeometry();
        progressText = progress->labelText();
        auto* cancel = progress->findChild<QPushButton*>();
        // An ASSERT in the lambda only returns from this tick.
        ASSERT_NE(cancel, nullptr);
        // Taken in global coordinates so it can be checked against the screen's available area.
        cancelButton = QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size());
        EXPECT_EQ(cancel->text(), "Cancel");
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watcher.start();
    // Returns only after the run and its closing box are done, since the watcher answers both
    // inside it.
    QTest::mouseClick(form.findChild<QPushButton*>("cmdCreate"), Qt::LeftButton);

    EXPECT_GT(painted.paintsWhileShown(), 0) << "the dialog painted while the script ran";
    EXPECT_EQ(progressText.toStdString(),
              "Running the script '" + script + "' in the database 'Endless'");
    const QRect screen = form.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(progressFrame));
    EXPECT_TRUE(screen.contains(cancelButton));
    EXPECT_EQ(closingText.toStdString(),
              "Database Creation Failed. The run was cancelled while the tool 'sqlite3' ran the script");
    // The window is no longer a child of the form, so it was removed when the run ended.
    EXPECT_EQ(form.findChild<QProgressDialog*>("RunProgress"), nullptr) << "the window closed with the run";
    EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files) << "nothing is left of the new database";
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), odbcIni);
    EXPECT_TRUE(form.isVisible());
}


// A run on an existing SQLite database that another program reads (in
// rollback-journal mode) waits for it without holding the turn at odbc.ini,
// says so in its window while the dialog keeps painting, and Cancel ends the
// wait, leaving the database as it was.
TEST(frmMainRun, WaitForAnotherProgramOnTheDatabaseIsShownAndCancelEndsIt) {
    dbcreatetest::resetOdbcIni();
    const std::string odbcIni = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    dbcreatetest::EngineWorld world(testsupport::TestEngine::SQLite);
    dbcreatetest::ScriptedMessages made;
    // A first run through its own clsDbCreate and recorder makes the Held database with table a,
    // so the dialog's run finds an existing database.
    ASSERT_TRUE(dbcreate::clsDbCreate(made).OrduneAndDSN(
        world.request("Held", world.writeScript("a.sql", "CREATE TABLE a (id INTEGER);\n"), "")));
    const std::filesystem::path file = world.dir().file("Held.db");
    dbcreatetest::OtherProgram reader(file);
    // In rollback-journal mode an open read transaction holds a shared lock on the file, so a
    // writer has to wait until COMMIT.
    ASSERT_TRUE(reader.send("PRAGMA journal_mode=DELETE; BEGIN; SELECT count(*) FROM a;"));
    const std::string script = world.writeScript("b.sql", "CREATE TABLE b (id INTEGER);\n");
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    // The database's bytes, compared after the cancel to prove the run changed nothing.
    const std::string bytes = dbcreatetest::readFile(file);

    dbcreate::QtMessages messages;
    frmMain form(messages);
    ASSERT_NO_FATAL_FAILURE(showFilledForRun(form, world.dir().path(), "Held", script, "ordune_held"));
    PaintCounter painted;
    form.installEventFilter(&painted);

    const QString waiting = "Waiting for another program to finish with the database file '";
    QString progressText;
    bool turnFree = false;
    QString closingText;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The question about the existing database comes before the wait; a box with no Yes
            // button is the closing one.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                yes->click();  // fill the existing database
                return;
            }
            closingText = box->text();
            box->button(QMessageBox::Ok)->click();
            watcher.stop();
            return;
        }
        // Over the dialog, or on its own where the question box left no window active.
        auto* progress = form.findChild<QProgressDialog*>("RunProgress");
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!progress && top->objectName() == "RunProgress")
                progress = qobject_cast<QProgressDialog*>(top);
        }
        // Only the waiting text counts here, and only once.
        if (!progress || !progress->isVisible() || !progress->labelText().startsWith(waiting) ||
            !progressText.isEmpty())
            return;
        if (!painted.paintedSinceShown(form))
            return;
        progressText = progress->labelText();
        // Tries to take the lock file beside odbc.ini exclusively without blocking; success means
        // the run is not holding it while it waits. O_CREAT lets the check work when the file does
        // not exist yet.
        const std::filesystem::path lockFile = dbcreatetest::odbcIniPath().parent_path() / ".odbc.ini.lock";
        const int lock = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        turnFree = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        ::close(lock);
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    watcher.start();
    QTest::mouseClick(form.findChild<QPushButton*>("cmdCreate"), Qt::LeftButton);

    EXPECT_EQ(progressText.toStdString(), waiting.toStdString() + file.string() + "'");
    EXPECT_GT(painted.paintsWhileShown(), 0) << "the dialog painted while the run waited";
    EXPECT_TRUE(turnFree) << "the turn at odbc.ini is not held while the run waits on the database";
    EXPECT_EQ(closingText.toStdString(), "Database Creation Failed. The run was cancelled while waiting for another "
                                         "program to finish with the database file '" + file.string() + "'");
    // COMMIT ends the reader's transaction before the file is read back.
    EXPECT_TRUE(reader.send("COMMIT;"));
    // Compared with == inside EXPECT_TRUE so the database bytes are not printed on failure.
    EXPECT_TRUE(dbcreatetest::readFile(file) == bytes) << "the database is as it was";
    EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files) << "no copy is left";
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), odbcIni);
}

// While another program holds odbc.ini open for writing, the run says so in
// its window with Cancel while the dialog keeps painting; Cancel is answered
// at once, the run says why it ended, and the database it made is gone.
TEST(frmMainRun, WaitForAProgramHoldingOdbcIniIsShownAndCancelAnsweredAtOnce) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const std::string odbcIni = dbcreatetest::readFile(ini);
    dbcreatetest::EngineWorld world(testsupport::TestEngine::SQLite);
    const std::string script = world.writeScript("a.sql", "CREATE TABLE a (id INTEGER);\n");
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    const dbcreatetest::WriterHoldingOdbcIni writer;
    // From here another process has odbc.ini open for writing.
    ASSERT_TRUE(writer.held());
    {
        // Where the kernel grants no lease, a held file is not seen.
        const int fd = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
        // A read lease is refused with EAGAIN while another process has the file open for writing;
        // if it is granted or fails for another reason, the run cannot see the holder, so the test
        // is skipped.
        const bool refused = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
        ::close(fd);
        if (!refused)
            GTEST_SKIP() << "no read lease on " << ini;
    }

    dbcreate::QtMessages messages;
    frmMain form(messages);
    ASSERT_NO_FATAL_FAILURE(showFilledForRun(form, world.dir().path(), "HeldIni", script, "ordune_heldini"));
    PaintCounter painted;
    form.installEventFilter(&painted);

    const QString waiting = "Waiting for another program to close the DSN file '";
    QString progressText;
    QString closingText;
    QElapsedTimer cancelled;
    // Stays -1 until the closing box appears after the Cancel click.
    qint64 cancelAnsweredMs = -1;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Measured once, from the Cancel click to the closing box.
            if (cancelled.isValid() && cancelAnsweredMs < 0)
                cancelAnsweredMs = cancelled.elapsed();
            closingText = box->text();
            box->button(QMessageBox::Ok)->click();
            watcher.stop();
            return;
        }
        auto* progress = form.findChild<QProgressDialog*>("RunProgress");
        if (!progress || !progress->isVisible() || !progress->labelText().startsWith(waiting) ||
            !progressText.isEmpty())
            return;
        if (!painted.paintedSinceShown(form))
            return;
        progressText = progress->labelText();
        cancelled.start();
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    watcher.start();
    QTest::mouseClick(form.findChild<QPushButton*>("cmdCreate"), Qt::LeftButton);

    // The held file's path and its reason, shared by the waiting text and the closing text.
    const std::string held = ini.string() + "', which it holds open for writing";
    EXPECT_EQ(progressText.toStdString(), waiting.toStdString() + held);
    EXPECT_GT(painted.paintsWhileShown(), 0) << "the dialog painted while the run waited";
    EXPECT_EQ(closingText.toStdString(), "Database Creation Failed. The run was cancelled while waiting for another "
                                         "program to close the DSN file '" + held);
    ::testing::Test::RecordProperty("cancelAnsweredMs", std::to_string(cancelAnsweredMs));
    EXPECT_GE(cancelAnsweredMs, 0);
    // Far below the half minute the wait would last; generous for a loaded machine.
    EXPECT_LT(cancelAnsweredMs, 10000);
    EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files) << "nothing is left of the new database";
    EXPECT_EQ(dbcreatetest::readFile(ini), odbcIni);
}

}  // namespace
