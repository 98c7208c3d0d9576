/*
 * Drives the console's schedule editor, its New Schedule dialog, the table detail frame and the
 * alert window through real widgets against a test database, with every message box answered from
 * a script. Each fixture test resets the console, adds the Monday-to-Friday schedule DAY, links
 * table 3 to it and loads the catalogue before any form opens. Tests change rows behind the forms
 * with world.execute, act through clicks, keys or the forms' handlers, and then check the boxes
 * shown, the signals spied and the rows counted. Two plain tests check the field checks and the
 * schedule texts on their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <utility>

#include "common/db/Connection.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleJobsView.h"
#include "console/ConsoleSession.h"
#include "console/FrameDetails.h"
#include "console/frmAlert.h"
#include "console/frmSched.h"
#include "console/frmSchedule.h"
#include "console/modStart.h"
#include "console/schedules/ScheduleFieldChecks.h"
#include "console/schedules/ScheduleTexts.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/EventLoopTurns.h"

namespace {

using console::Answer;
using console::globals;
using consoletest::ConsoleWorld;

// Looks up a named child widget anywhere below the parent. A missing name only fails the
// expectation and reports that name, so the remaining checks of the test still run.
template <class T>
T* child(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Holds the test database, the scripted boxes, one registered console session and a jobs view
// parented to a hidden window. The editor pointer is created by openEditor and deleted in
// TearDown, so a test that opens the editor more than once deletes it and sets it to null itself.
class JobFormsTest : public ::testing::Test {
protected:
    // The order matters: the console is reset and connected before the rows are written, and the
    // catalogue is loaded after them, so the loaded tables already show table 3 linked to DAY and
    // required.
    void SetUp() override {
        consoletest::resetConsole(world.dir());
        console::BuildConnectionString(1, world.dsnText(), "operator", "", "", ConsoleWorld::kPlant1,
                                       world.logDirectory().string());
        addTheDaySchedule();
        // Table 3 gets DAY so that the detail frame and the Delete test have a linked table to
        // show or unlink.
        world.execute("UPDATE tstables SET csch = 'DAY', reqd = 1 WHERE tableid = 3");
        session.registerInstance();
        // A fatal assertion: no test body runs on a catalogue that failed to load.
        ASSERT_EQ(session.loadCatalogue(), console::ConsoleSession::LoadResult::Loaded);
    }
    // The editor is deleted before the instance is released. Deleting a null pointer does nothing,
    // so tests that never opened the editor are covered as well.
    void TearDown() override {
        delete editor;
        session.releaseInstance();
        // Runs the events the teardown queued, so none of them reaches the next test.
        QApplication::processEvents();
    }

    // The daytime schedule (08:00 to 17:00) every case starts from.
    void addTheDaySchedule() {
        // rtyp -62 is the custom day mask that the detail frame shows as Monday to Friday, and
        // rint 30 with rinu 1 shows as "30  Minutes". Only the times of day matter, since the
        // checks compare time(sttm) and time(entm).
        world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                      "VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 1, 30, 1, 0, '2026-01-01 17:00:00', 1, -62)");
    }
    // Form_Load must succeed, and the editor then selects the first schedule in its list. DAY is
    // that schedule whenever the tests assert it.
    console::frmSchedule& openEditor() {
        editor = new console::frmSchedule(session.errorLog(), session.VuxConn()->engine());
        EXPECT_TRUE(editor->Form_Load());
        return *editor;
    }
    QString selectedCode() const { return child<QComboBox>(editor, "ComboSchedule")->currentText(); }
    // Sets the session's current record before asking the frame to show it, because
    // show_Framedetails_info reads the table from CurrRecord. DetailsShown is then set so that
    // later calls treat the frame as on screen.
    console::FrameDetails& showTable(int tableId) {
        session.CurrRecord = tableId;
        view.frameDetails()->show_Framedetails_info();
        view.frameDetails()->settings().DetailsShown = true;
        return *view.frameDetails();
    }
    // Focus moves only inside the active window.
    static void activate(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        // Waits for the window manager, with the shared ceiling, so that a focus change made
        // straight after this call takes effect.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, testsupport::kHangCeilingMs));
    }
    // Enters the box, lets its deferred selection happen, and gives it a text.
    static void enter(QLineEdit& box, const QString& text) {
        // Focus arrives before the text is set. The processEvents turn lets the queued select-all
        // run on the old text, so the new text is typed over a selection, as it is when an
        // operator enters the box.
        box.setFocus();
        QApplication::processEvents();
        box.setText(text);
    }
    QString label(const char* name) const { return child<QLabel>(view.frameDetails(), name)->text(); }
    // Runs a step with the boxes' answers given, and expects the boxes it
    // shows to begin with the texts told, in order.
    template <typename Answers, typename Step, typename Texts>
    void expectBoxes(const Answers& answers, Step step, const Texts& told) {
        boxes.shown.clear();
        // Answers are used in order, one for each box that asks something.
        boxes.answers.assign(answers.begin(), answers.end());
        step();
        const std::vector<std::string> shown = boxes.texts();
        // A different count is fatal, so the loop below never indexes past either list; the
        // message prints every text that was shown.
        ASSERT_EQ(shown.size(), told.size()) << ::testing::PrintToString(shown);
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_EQ(shown[k].rfind(told[k], 0), 0u) << shown[k];
    }

    // Declaration order is construction order: the database and the box script exist before the
    // session, and the window exists before the view that is parented to it.
    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    console::ConsoleSession session;
    QWidget window;
    // Parented to window, so it is destroyed with window and never deleted on its own.
    QWidget detailHolder{&window};
    console::ConsoleJobsView view{session, &window, &detailHolder};
    console::frmSchedule* editor = nullptr;
};

// Makes a schedule through the dialog with a lower-case code containing a quote and a padded
// description. It then checks that a second schedule is refused under an existing code in any
// case.
TEST_F(JobFormsTest, ANewScheduleCopiesEverydayInFullAtTheTimeItWasMade) {
    openEditor();
    QSignalSpy added(editor, &console::frmSchedule::NewScheduleAdded);
    console::frmSched& dialog = *editor->newScheduleDialog();
    dialog.txtSchedule()->setText("nig'ht");
    dialog.txtDesc()->setText("  Night run ");
    dialog.cmdOk_Click();
    ASSERT_EQ(added.count(), 1);
    // The code is stored in upper case and selected in the editor. The SQL below doubles the quote
    // to match it, and the description is trimmed to "Night run".
    EXPECT_EQ(selectedCode(), "NIG'HT");
    // A new schedule starts as "every day" (rtyp 1) with a zero interval and its first and last
    // copy at the same moment.
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'NIG''HT' AND dsca = 'Night run' AND "
                          "rtyp = 1 AND rinu = 1 AND rint = 0 AND smet = 0 AND rmet = 0 AND emet = 0 AND sttm = entm"),
              1);
    // Compares only the hour, so the test does not depend on the exact seconds of creation; it can
    // still fail if the hour turns during the test.
    EXPECT_EQ(child<QTimeEdit>(editor, "DTPickerStart")->time().hour(), QTime::currentTime().hour());

    // "day" becomes DAY after upper-casing and so collides with the seeded schedule.
    dialog.txtSchedule()->setText("day");
    dialog.cmdOk_Click();
    EXPECT_TRUE(boxes.showed("A schedule by this name already exists. Please choose a different name"));
    // The refusal emits no second NewScheduleAdded.
    EXPECT_EQ(added.count(), 1);
}

// Checks that custom days are stored as a negative mask and that the "every day" option does not
// overwrite the saved custom days.
TEST_F(JobFormsTest, ACustomScheduleKeepsItsDaysAsANegativeMask) {
    openEditor();
    ASSERT_EQ(selectedCode(), "DAY");
    EXPECT_TRUE(child<QRadioButton>(editor, "OptionCustom")->isChecked()) << "-62 is a custom mask";
    child<QRadioButton>(editor, "OptionCustom")->click();
    for (int day = 0; day < 7; ++day)
        child<QCheckBox>(editor, ("CheckDays" + std::to_string(day)).c_str())->setChecked(day == 0 || day == 2);
    editor->cmdSave_Click();
    EXPECT_EQ(world.count("SELECT rtyp FROM tssyncschedule WHERE csch = 'DAY'"), -10);
    child<QRadioButton>(editor, "OptionEveryDay")->click();
    // Choosing every day checks all day boxes, including 5, which the custom choice left
    // unchecked.
    EXPECT_TRUE(child<QCheckBox>(editor, "CheckDays5")->isChecked());
    child<QRadioButton>(editor, "OptionCustom")->click();
    // Returning to the custom option restores the days of the saved mask, not the all-checked
    // boxes of the everyday view.
    EXPECT_TRUE(child<QCheckBox>(editor, "CheckDays0")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(editor, "CheckDays2")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(editor, "CheckDays5")->isChecked());
}

// The end time 07:00 falls before DAY's 08:00 start and is refused with no update signal. An end
// equal to the start is accepted.
TEST_F(JobFormsTest, TheLastCopyMayNotComeBeforeTheFirst) {
    openEditor();
    QSignalSpy updated(editor, &console::frmSchedule::ScheduleUpdated);
    child<QTimeEdit>(editor, "DTPickerEnd")->setTime(QTime(7, 0));
    editor->cmdSave_Click();
    EXPECT_TRUE(boxes.showed("Last Sync must be later then First Sync."));
    EXPECT_EQ(updated.count(), 0);
    child<QTimeEdit>(editor, "DTPickerEnd")->setTime(QTime(8, 0));
    editor->cmdSave_Click();
    EXPECT_EQ(updated.count(), 1);
    // time() compares only the time of day, because both stored values carry an arbitrary date.
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND time(sttm) = time(entm)"), 1);
}

// A changed description followed by Close asks to save, and the scripted Yes writes the change
// before the editor closes.
TEST_F(JobFormsTest, AChangedScheduleIsOfferedForSavingBeforeTheEditorCloses) {
    openEditor();
    child<QLineEdit>(editor, "txtDesc")->setText("Changed");
    boxes.answers.push_back(Answer::Yes);
    editor->cmdCancel_Click();
    EXPECT_TRUE(boxes.showed("Synchronization Schedule is changed. Do you want to save?"));
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE dsca = 'Changed'"), 1);
}

// DAY is the only schedule, so deleting it leaves the list empty. The empty code emitted by
// NewScheduleAdded signals that nothing is selected, and the fields are then locked.
TEST_F(JobFormsTest, DeletingAScheduleUnlinksItsTablesAndTheLastOneEmptiesTheEditor) {
    openEditor();
    QSignalSpy added(editor, &console::frmSchedule::NewScheduleAdded);
    boxes.answers.push_back(Answer::Yes);
    editor->cmdDelete_Click();
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule"), 0);
    // The delete also clears csch in tstables, so table 3, linked in SetUp, no longer names the
    // schedule.
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE csch IS NOT NULL"), 0);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.front().front().toString(), "");
    EXPECT_EQ(child<QComboBox>(editor, "ComboSchedule")->count(), 0);
    EXPECT_FALSE(child<QLineEdit>(editor, "txtDesc")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(editor, "frTimes")->isEnabled());
}

// A schedule deleted behind the editor (another console, or a Delete whose
// end was not known) and then saved: the save says the schedule no longer
// exists and keeps the edits on the screen; Yes stores them as a new
// schedule of the same code, No stores nothing and leaving asks again.
TEST_F(JobFormsTest, SavingAScheduleDeletedBehindTheEditorSaysSoAndKeepsTheEdits) {
    // Each pass rebuilds the DAY row and its own editor, so the No pass leaves nothing behind for
    // the Yes pass.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "saved as new" : "kept on the screen");
        world.execute("DELETE FROM tssyncschedule");
        addTheDaySchedule();
        openEditor();
        QSignalSpy updated(editor, &console::frmSchedule::ScheduleUpdated);
        child<QLineEdit>(editor, "txtDesc")->setText("Evening run");
        // A second edit beside the description, so that the Yes check can see the new end time
        // stored together with the other fields.
        child<QTimeEdit>(editor, "DTPickerEnd")->setTime(QTime(21, 0));
        // DAY is removed after the editor has loaded it, so the fields still show it while the row
        // is gone.
        world.execute("DELETE FROM tssyncschedule WHERE csch = 'DAY'");
        boxes.shown.clear();
        boxes.answers = {answer};
        // A real click on the button, so any focus-out checks run before Save, as they do for an
        // operator.
        QTest::mouseClick(child<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        EXPECT_EQ(box.rfind("Schedule Not found!!\nThe schedule DAY no longer exists", 0), 0u) << box;
        EXPECT_NE(box.find("Save them as a new schedule DAY?"), std::string::npos) << box;
        EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Evening run") << "the edit stays on the screen";
        EXPECT_EQ(selectedCode(), "DAY");
        if (answer == Answer::Yes) {
            EXPECT_EQ(updated.count(), 1);
            // The row stored as new keeps DAY's loaded values (rtyp -62, rint 30, smet 1) together
            // with both edits, so no field is reset to a default.
            EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = 'Evening run' "
                                  "AND rtyp = -62 AND rint = 30 AND smet = 1 AND time(entm) = '21:00:00'"),
                      1);
            boxes.shown.clear();
            // After a save as new, the editor counts as unchanged, so Close asks nothing.
            editor->cmdCancel_Click();
            EXPECT_TRUE(boxes.shown.empty()) << "nothing is left unsaved";
        } else {
            EXPECT_EQ(updated.count(), 0) << "no save is reported that did not happen";
            EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule"), 0);
            boxes.shown.clear();
            boxes.answers = {Answer::No};
            editor->cmdCancel_Click();
            EXPECT_TRUE(boxes.showed("Synchronization Schedule is changed. Do you want to save?"))
                << "the unsaved edit is offered again on leaving";
        }
        // Deleted here and set to null, so the next openEditor and TearDown never free it twice.
        delete editor;
        editor = nullptr;
    }
}

// Boxes answered by the script, with something another program does while
// the operator reads the box whose text starts with `startOfText`.
class BoxesWithAnInterruption final : public widgets::MessageBoxes {
public:
    // Installs itself as the box handler at once. The destructor installs the script again, so the
    // interruption must end in a scope before later boxes are checked.
    BoxesWithAnInterruption(widgets::MessageBoxes& script, std::string startOfText, std::function<void()> meanwhile)
        : m_script(script), m_startOfText(std::move(startOfText)), m_meanwhile(std::move(meanwhile)) {
        widgets::setMessageBoxes(this);
    }
    ~BoxesWithAnInterruption() override { widgets::setMessageBoxes(&m_script); }
    widgets::Answer show(const std::string& text, widgets::Buttons buttons, widgets::Icon icon,
                         const std::string& title) override {
        // std::exchange empties m_meanwhile before the call, so the action runs at most once, on
        // the first box whose text begins with the given start.
        if (text.rfind(m_startOfText, 0) == 0 && m_meanwhile)
            std::exchange(m_meanwhile, nullptr)();
        // Forwards to the script, so the script's answers and its record of shown boxes still
        // apply to every box, including the interrupted one.
        return m_script.show(text, buttons, icon, title);
    }
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) override {
        // Input prompts pass straight to the script, with no interruption.
        return m_script.input(prompt, title, defaultText);
    }

private:
    widgets::MessageBoxes& m_script;
    std::string m_startOfText;
    std::function<void()> m_meanwhile;
};

// The schedule deleted behind the editor, and another console makes one of
// the same code while the operator reads the question: Yes overwrites
// nothing, says so, and the edits stay on the screen.
TEST_F(JobFormsTest, SavingAsNewACodeAnotherConsoleTookMeanwhileOverwritesNothing) {
    // A fresh DAY row for this test, as in the loop test above.
    world.execute("DELETE FROM tssyncschedule");
    addTheDaySchedule();
    openEditor();
    QSignalSpy updated(editor, &console::frmSchedule::ScheduleUpdated);
    child<QLineEdit>(editor, "txtDesc")->setText("Evening run");
    world.execute("DELETE FROM tssyncschedule WHERE csch = 'DAY'");
    boxes.shown.clear();
    boxes.answers = {Answer::Yes};
    {
        BoxesWithAnInterruption otherConsole(boxes, "Schedule Not found!!", [this] {
            // The other console's row is at 06:00 with rtyp 1, all different from the editor's
            // loaded values, so an overwrite would be visible in the count below.
            world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                          "VALUES ('DAY', 'Theirs', '2026-01-01 06:00:00', 0, 0, 1, 0, '2026-01-01 06:00:00', 0, 1)");
        });
        QTest::mouseClick(child<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    }
    // Two boxes: the not-found question answered Yes, and then the report that the code was taken
    // meanwhile.
    ASSERT_EQ(boxes.shown.size(), 2u) << ::testing::PrintToString(boxes.texts());
    const std::string& told = boxes.shown.back().text;
    EXPECT_EQ(told.rfind("A schedule DAY was made meanwhile", 0), 0u) << told;
    EXPECT_NE(told.find("nothing was saved"), std::string::npos) << told;
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = 'Theirs' AND rtyp = 1"), 1)
        << "the other console's schedule is kept";
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule"), 1);
    EXPECT_EQ(updated.count(), 0) << "no save is reported that did not happen";
    EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Evening run") << "the edit stays on the screen";
    boxes.shown.clear();
    boxes.answers = {Answer::No};
    editor->cmdCancel_Click();
    EXPECT_TRUE(boxes.showed("Synchronization Schedule is changed. Do you want to save?"))
        << "the unsaved edit is offered again on leaving";
}

// Once the editor has said another console's schedule is kept, no way of
// the editor writes over it or deletes it unseen, also when that row goes
// and comes again, or another schedule is found gone meanwhile; choosing the
// schedule again shows it and lifts the guard.
TEST_F(JobFormsTest, AScheduleOfAnotherConsoleSaidToBeKeptStaysKeptUntilChosenAgain) {
    // The other console's row, added again in the interruption and in the case where it comes
    // back.
    const auto theirs = [this] {
        world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                      "VALUES ('DAY', 'Theirs', '2026-01-01 06:00:00', 0, 0, 1, 0, '2026-01-01 06:00:00', 0, 1)");
    };
    // True only when theirs is present unchanged and is the sole row, so a stray new row also
    // counts as a failure.
    const auto theirsKept = [this] {
        return world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = 'Theirs' AND rtyp = 1 "
                           "AND time(entm) = '06:00:00'") == 1 &&
               world.count("SELECT count(*) FROM tssyncschedule") == 1;
    };
    world.execute("DELETE FROM tssyncschedule");
    addTheDaySchedule();
    // A second schedule that stays listed in the editor after its row is gone, so later cases can
    // choose it and find it missing.
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('NIGHT', 'Night run', '2026-01-01 22:00:00', 0, 60, 1, 0, '2026-01-01 23:00:00', 0, 1)");
    openEditor();
    QSignalSpy updated(editor, &console::frmSchedule::ScheduleUpdated);
    QSignalSpy closed(editor, &console::frmSchedule::ScheduleClosed);
    auto* list = child<QComboBox>(editor, "ComboSchedule");
    ASSERT_EQ(selectedCode(), "DAY");
    child<QLineEdit>(editor, "txtDesc")->setText("Evening run");
    child<QTimeEdit>(editor, "DTPickerEnd")->setTime(QTime(21, 0));
    // Both go behind the editor; NIGHT stays listed in it.
    world.execute("DELETE FROM tssyncschedule");
    // Yes to "save as new" starts the first save attempt, which meets the interruption.
    boxes.answers = {Answer::Yes};
    {
        BoxesWithAnInterruption otherConsole(boxes, "Schedule Not found!!", theirs);
        editor->cmdSave_Click();
    }
    // The whole text is compared here. The cases below then match only its start through kept.
    ASSERT_TRUE(boxes.showed(
        "A schedule DAY was made meanwhile (by another console) and is kept as it is: nothing was saved. Your changes "
        "are still on the screen.\nChoose another code with New Schedule, or choose DAY again to see the other one."));
    const char* kept = "A schedule DAY was made meanwhile";
    struct Case {
        const char* action;
        std::function<void()> before;  // what another console does first
        std::vector<Answer> answers;
        std::function<void()> act;
        std::vector<const char*> told;  // the boxes' starts
    };
    // The cases run in order on one editor and share its state: each starts from where the case
    // before it left the guard and the rows.
    const Case cases[] = {
        {"Save", {}, {}, [&] { editor->cmdSave_Click(); }, {kept}},
        {"Close, answered Yes", {}, {Answer::Yes}, [&] { editor->cmdCancel_Click(); },
         {"Synchronization Schedule is changed.", kept}},
        {"Delete", {}, {Answer::Yes}, [&] { editor->cmdDelete_Click(); }, {"The schedule DAY shown here no longer exists"}},
        // Their row goes: the editor's edits may be saved as new, and are not now.
        {"Save after theirs was deleted, not as new",
         [&] { world.execute("DELETE FROM tssyncschedule"); }, {Answer::No}, [&] { editor->cmdSave_Click(); },
         {"Schedule Not found!!"}},
        // And comes again: kept as before.
        {"Save after theirs came again", theirs, {}, [&] { editor->cmdSave_Click(); }, {kept}},
        // NIGHT, chosen with the edit declined, is gone too: the list goes
        // back to DAY, whose edits the fields still show, and DAY stays
        // kept; so when NIGHT's read fails.
        {"Save after NIGHT was found gone, and after its read failed",
         {},
         {},
         [&] {
             // Down moves the list to NIGHT, which is found gone, and the list returns to DAY. The
             // case gives no answers, so the script's own defaults answer each box.
             QTest::keyClick(list, Qt::Key_Down);
             ASSERT_EQ(selectedCode(), "DAY");
             editor->cmdSave_Click();
             // The schedules' table out of reach for a moment (maintenance).
             world.execute("ALTER TABLE tssyncschedule RENAME TO tssyncschedule_away");
             QTest::keyClick(list, Qt::Key_Down);
             world.execute("ALTER TABLE tssyncschedule_away RENAME TO tssyncschedule");
             ASSERT_EQ(selectedCode(), "DAY");
             editor->cmdSave_Click();
         },
         {"Synchronization Schedule is changed.", "Schedule Not found!!", kept,
          "Synchronization Schedule is changed.", "[SQLite]no such table: tssyncschedule", kept}},
    };
    // Each case is checked by the same rules: theirs is kept exactly or there are no rows at all,
    // the editor stays open and keeps the edit, and both codes stay listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        if (c.before)
            c.before();
        // Wrapped so that a fatal count mismatch inside expectBoxes also ends this test, not only
        // that helper.
        ASSERT_NO_FATAL_FAILURE(expectBoxes(c.answers, c.act, c.told));
        // The "Save after theirs was deleted" case leaves the table empty; every other case must
        // leave theirs in place.
        if (world.count("SELECT count(*) FROM tssyncschedule") > 0)
            EXPECT_TRUE(theirsKept()) << "the other console's schedule is kept";
        else
            EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule"), 0) << "nothing was saved";
        EXPECT_EQ(closed.count(), 0) << "the editor stays open";
        EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Evening run") << "the edit stays on the screen";
        // DAY and NIGHT stay listed although both rows have at some point been gone.
        EXPECT_EQ(list->count(), 2);
    }
    // No update signal was emitted in any of the cases.
    EXPECT_EQ(updated.count(), 0) << "no save is reported that did not happen";

    // Chosen again (the edit dropped): theirs is shown, and Save writes it.
    boxes.shown.clear();
    boxes.answers = {Answer::No};
    ASSERT_EQ(selectedCode(), "DAY");
    // Opening the popup asks about the unsaved edit first, and the scripted No drops it.
    list->showPopup();
    EXPECT_TRUE(boxes.showed("Synchronization Schedule is changed. Do you want to save?"));
    // Emitted by hand to stand for picking index 0, DAY, from the open popup. Choosing DAY again
    // loads theirs and lifts the guard.
    emit list->activated(0);
    list->hidePopup();
    EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Theirs");
    child<QLineEdit>(editor, "txtDesc")->setText("Seen and changed");
    // With the guard lifted, Save updates the row the other console made.
    editor->cmdSave_Click();
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = 'Seen and changed'"), 1);
    EXPECT_EQ(updated.count(), 1);
}

// A schedule another console deleted, chosen in the list: "Schedule Not
// found!!", and the list goes back to the schedule the fields still show, so
// that Save never stores them under the code not found. When the fields show
// none (the schedule before was just deleted), nothing is chosen: the fields
// are emptied and locked, and Save and Delete do nothing.
TEST_F(JobFormsTest, AScheduleFoundGoneWhenChosenLeavesTheListOnWhatTheFieldsShow) {
    // Each case brings the editor to NIGHT, which is deleted after loading, by a different path,
    // and states where the list and the fields must end and which row count Save must leave.
    struct Case {
        const char* path;
        std::vector<Answer> answers;
        std::function<void()> act;
        std::vector<const char*> told;  // the boxes' starts
        const char* listed;
        const char* description;
        const char* rowsAfterSave;  // SQL counting the rows expected after Save
    };
    // A lambda, because each case opens a new editor and the pointer changes.
    const auto list = [this] { return child<QComboBox>(editor, "ComboSchedule"); };
    const char* dayWithTheEdit = "SELECT count(*) FROM tssyncschedule WHERE dsca = 'Evening run' AND csch = 'DAY'";
    // The three paths are key, wheel and the automatic choice that follows a Delete.
    const Case cases[] = {
        {"chosen by key, the edit declined",
         {Answer::No},
         [&] { QTest::keyClick(list(), Qt::Key_Down); },
         {"Synchronization Schedule is changed.", "Schedule Not found!!"},
         "DAY",
         "Evening run",
         dayWithTheEdit},
        {"chosen by the wheel, the edit saved",
         {Answer::Yes},
         [&] {
             const QPoint centre = list()->rect().center();
             // A delta of -120 is one notch of the wheel down, which moves the combo box to the
             // next entry, NIGHT.
             QWheelEvent wheel(centre, list()->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(list(), &wheel);
         },
         {"Synchronization Schedule is changed.", "Schedule Not found!!"},
         "DAY",
         "Evening run",
         dayWithTheEdit},
        {"the next one after a Delete",
         {Answer::Yes},
         [&] { editor->cmdDelete_Click(); },
         {"Deleting a Schedule will Nullify any reference to it", "Schedule Not found!!"},
         "",
         "",
         "SELECT 1 - count(*) FROM tssyncschedule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The rows are rebuilt for each case because the Delete case removes DAY.
        world.execute("DELETE FROM tssyncschedule");
        addTheDaySchedule();
        world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                      "VALUES ('NIGHT', 'Night run', '2026-01-01 22:00:00', 0, 60, 1, 0, '2026-01-01 23:00:00', 0, 1)");
        openEditor();
        ASSERT_EQ(selectedCode(), "DAY");
        child<QLineEdit>(editor, "txtDesc")->setText("Evening run");
        // NIGHT goes after the editor lists it, so choosing it reads a missing row.
        world.execute("DELETE FROM tssyncschedule WHERE csch = 'NIGHT'");
        ASSERT_NO_FATAL_FAILURE(expectBoxes(c.answers, c.act, c.told));
        EXPECT_EQ(selectedCode(), c.listed);
        EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), c.description) << "the fields show the listed schedule";
        // An empty listed code marks the case with nothing chosen, where the fields must be locked
        // and NIGHT is the only entry left.
        EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->isEnabled(), *c.listed != '\0');
        EXPECT_EQ(child<QGroupBox>(editor, "frTimes")->isEnabled(), *c.listed != '\0');
        EXPECT_EQ(list()->count(), *c.listed != '\0' ? 2 : 1);

        // Save, and Yes to any question it asks: nothing goes under NIGHT.
        boxes.answers = {Answer::Yes, Answer::Yes};
        QTest::mouseClick(child<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
        // On failure, prints the boxes shown so far.
        EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch <> 'DAY'"), 0)
            << ::testing::PrintToString(boxes.texts());
        EXPECT_EQ(world.count(c.rowsAfterSave), 1);
        // With nothing chosen, Delete shows no box at all; this is checked on the real button.
        if (*c.listed == '\0') {
            boxes.shown.clear();
            QTest::mouseClick(child<QPushButton>(editor, "cmdDelete"), Qt::LeftButton);
            EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
            // Made again by another console and chosen: shown, and open to edits.
            world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                          "VALUES ('NIGHT', 'Theirs', '2026-01-01 06:00:00', 0, 0, 1, 0, '2026-01-01 06:00:00', 0, 1)");
            // Down from the empty selection reaches NIGHT, which now exists again, loads its row
            // and unlocks the fields.
            QTest::keyClick(list(), Qt::Key_Down);
            EXPECT_EQ(selectedCode(), "NIGHT");
            EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Theirs");
            EXPECT_TRUE(child<QLineEdit>(editor, "txtDesc")->isEnabled());
        }
        // Freed and set to null so that the next case and TearDown never delete it twice.
        delete editor;
        editor = nullptr;
    }
}

TEST_F(JobFormsTest, ADeleteTheDatabaseRefusesChangesNothingAndKeepsTheListEntry) {
    // The trigger aborts every delete on the schedule table, so the delete's statement fails after
    // the unlink in tstables.
    world.execute("CREATE TRIGGER keep_schedules BEFORE DELETE ON tssyncschedule "
                  "BEGIN SELECT RAISE(ABORT, 'schedules are kept'); END");
    openEditor();
    QSignalSpy added(editor, &console::frmSchedule::NewScheduleAdded);
    boxes.answers.push_back(Answer::Yes);
    editor->cmdDelete_Click();
    // The unlink and the delete succeed or fail together, so the link of table 3 is back.
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE csch = 'DAY'"), 1) << "the unlink was rolled back";
    EXPECT_EQ(child<QComboBox>(editor, "ComboSchedule")->count(), 1);
    // No NewScheduleAdded is emitted, because nothing was removed from the list.
    EXPECT_EQ(added.count(), 0);
}

// Tables 11 and 12 show a second tab with their own caption on the order-status frame; table 1
// shows one tab and its frame caption is not checked.
TEST_F(JobFormsTest, OrderTablesShowTheirFilterTabWithTheirOwnCaptions) {
    struct Case {
        int tableId;
        int tabs;
        const char* frame;
    };
    // A null frame caption marks the table whose caption is not checked.
    const Case cases[] = {{11, 2, "Service Order Status"}, {12, 2, "Service Order Activities Status"}, {1, 1, nullptr}};
    for (const Case& c : cases) {
        showTable(c.tableId);
        EXPECT_EQ(child<QTabBar>(view.frameDetails(), "TSConfig")->count(), c.tabs) << c.tableId;
        if (c.frame)
            EXPECT_EQ(child<QGroupBox>(view.frameDetails(), "FrameOrderStatus")->title(), c.frame);
        // None of these tables has been copied yet in the seeded database.
        EXPECT_EQ(label("lblDate"), "No Update Yet");
    }
}

// Table 3 is linked to DAY in SetUp, so the frame shows DAY's values in the 12-hour form.
TEST_F(JobFormsTest, TheDetailFrameShowsTheTablesSchedule) {
    showTable(3);
    EXPECT_EQ(child<QComboBox>(view.frameDetails(), "ComboSchedule")->currentText(), "DAY");
    EXPECT_EQ(label("lblInfo11"), "Begin  at ");
    EXPECT_EQ(label("lblInfo12"), "08:00 AM");
    EXPECT_EQ(label("lblInfo32"), "05:00 PM");
    EXPECT_EQ(label("lblInfo13"), "with Changed Data sync ");
    EXPECT_EQ(label("lblInfo22"), "30  Minutes");
    EXPECT_EQ(label("lblInfo23"), "with Full Table sync ");
    // The -62 mask from addTheDaySchedule reads as the five weekdays.
    EXPECT_EQ(label("lblInfo4"), "Recurs on Monday, Tuesday, Wednesday, Thursday, Friday");
    // Table 2 has no schedule, so the time labels are cleared and the interval caption is reset.
    showTable(2);
    EXPECT_EQ(label("lblInfo12"), "");
    EXPECT_EQ(label("lblInfo21"), "Repeat every ");
}

// Checks both answers to the unsaved-settings question and then clears a schedule link with the
// empty list entry.
TEST_F(JobFormsTest, UnsavedSettingsAreSavedOnYesAndTheFilterPutBackOnNo) {
    console::FrameDetails& frame = showTable(11);
    child<QCheckBox>(&frame, "CheckAutoSync")->setChecked(true);
    child<QComboBox>(&frame, "ComboSchedule")->setCurrentText("DAY");
    boxes.answers.push_back(Answer::Yes);
    frame.CheckUnsavedSettings();
    EXPECT_TRUE(boxes.showed("Settings are changed. Do you want to save?"));
    // Yes writes both the auto-sync flag and the schedule link to table 11's row.
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE tableid = 11 AND reqd = 1 AND csch = 'DAY'"), 1);
    // The session's loaded tables take DAY's 30-minute interval at once, without a reload.
    EXPECT_EQ(session.tables()[11].Schedule.IntervalMinutes, 30);

    showTable(11);
    child<QRadioButton>(&frame, "OptionStatus2")->setChecked(true);
    // No puts the filter option back to what the row holds and leaves FilterFlag at 127.
    boxes.answers.push_back(Answer::No);
    frame.CheckUnsavedSettings();
    EXPECT_TRUE(child<QRadioButton>(&frame, "OptionStatus0")->isChecked());
    EXPECT_EQ(world.count("SELECT FilterFlag FROM tstables WHERE tableid = 11"), 127);

    // Index 0 is the empty entry, as the unknown-code test shows, so Save stores NULL in csch.
    child<QComboBox>(&frame, "ComboSchedule")->setCurrentIndex(0);
    frame.cmdSave_Click();
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE tableid = 11 AND csch IS NULL"), 1);
}

// An alert message through the session's handler opens the alert window. Closing it appends the
// text to AlertBoxLog.txt and empties the alert box, so the next alert starts a fresh text.
TEST_F(JobFormsTest, EveryAlertShowsTheAlertWindowAndClosingItKeepsItsTextInTheHistory) {
    session.MessHandler()->call("WriteToAlertBox", std::string("10:00:00"), std::string("Copy failed"));
    console::frmAlert& alert = *view.alertWindow();
    EXPECT_TRUE(alert.isVisible());
    // The title carries the instance number the console registered.
    EXPECT_EQ(alert.windowTitle(), "Alerts: " + QString::number(globals().InstanceNo));
    EXPECT_TRUE(alert.txtAlertBox()->toPlainText().startsWith("(10:00:00) Copy failed"));
    alert.close();
    EXPECT_NE(consoletest::readFile(world.logDirectory() / "AlertBoxLog.txt").find("Copy failed"), std::string::npos);
    EXPECT_EQ(session.boxes().text(console::ConsoleBoxes::Box::Alert), "");
    session.MessHandler()->call("WriteToAlertBox", std::string("10:01:00"), std::string("Again"));
    EXPECT_TRUE(alert.isVisible());
    // Only the new line is shown, with the earlier alert gone from the box.
    EXPECT_EQ(alert.txtAlertBox()->toPlainText(), "(10:01:00) Again\n");
}

// Each check returns a complaint, or nothing when the value is accepted. The table gives the
// expected text and icon; every complaint uses the OK button.
TEST(ScheduleFieldChecks, BlankOrNonNumericFieldsAreRefusedWithTheirOwnBox) {
    using namespace console::ScheduleFieldChecks;
    using console::Icon;
    struct Case {
        std::optional<console::FieldComplaint> complaint;
        const char* text;  // nullptr: accepted
        Icon icon;
    };
    const Case cases[] = {
        {editorDescription("", "Daytime"), "Please fill description", Icon::Information},
        {editorDescription("   ", "Daytime"), "Please fill description", Icon::Information},
        {editorDescription("", ""), nullptr, Icon::None},  // a cleared editor may be left
        {editorDescription("Night", "Daytime"), nullptr, Icon::None},
        {editorInterval(""), "Invalid Value", Icon::None},
        {editorInterval("12a"), "Invalid Value", Icon::None},
        {editorInterval("99999999999"), "Invalid Value", Icon::None},
        {editorInterval("0"), nullptr, Icon::None},
        {editorInterval("1440"), nullptr, Icon::None},
        {newScheduleCode("  "), "Please fill schedule code", Icon::Information},
        {newScheduleCode("DAY"), nullptr, Icon::None},
        {newScheduleDescription(""), "Please fill description", Icon::Information},
        {newScheduleDescription(" x "), nullptr, Icon::None},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        // Fatal, so a case with no complaint never reaches the field checks below.
        ASSERT_EQ(c.complaint.has_value(), c.text != nullptr) << k;
        if (!c.complaint)
            continue;
        EXPECT_EQ(c.complaint->text, c.text) << k;
        EXPECT_EQ(c.complaint->icon, c.icon) << k;
        EXPECT_EQ(c.complaint->buttons, console::Buttons::OK) << k;
    }
}

// Leaving a blank description or an empty interval shows that box's complaint and puts the focus
// back in the box. A valid interval lets the focus leave without a box.
TEST_F(JobFormsTest, TheEditorKeepsTheFocusInABlankDescriptionOrAnIntervalThatIsNoNumber) {
    // The editor must be the active window, or setFocus below would not move the focus.
    activate(openEditor());
    auto* txtDesc = child<QLineEdit>(editor, "txtDesc");
    auto* txtInterval = child<QLineEdit>(editor, "txtInterval");
    struct Case {
        QLineEdit* box;
        const char* text;
        const char* complaint;
        console::Icon icon;
    };
    const Case cases[] = {{txtDesc, "  ", "Please fill description", console::Icon::Information},
                          {txtInterval, "", "Invalid Value", console::Icon::None}};
    for (const Case& c : cases) {
        // Both boxes are set back to valid values, so only the box under test fails its check.
        txtDesc->setText("Daytime");
        txtInterval->setText("30");
        enter(*c.box, c.text);
        // Moving the focus out is what triggers the check, not the text change.
        child<QComboBox>(editor, "ComboIntType")->setFocus();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.complaint;
        EXPECT_EQ(boxes.shown.front().text, c.complaint);
        EXPECT_EQ(boxes.shown.front().icon, c.icon);
        EXPECT_EQ(boxes.shown.front().buttons, console::Buttons::OK);
        // The complaint returns the focus to the refused box.
        EXPECT_EQ(QApplication::focusWidget(), c.box) << c.complaint;
        boxes.shown.clear();
    }
    txtInterval->setText("15");
    child<QComboBox>(editor, "ComboIntType")->setFocus();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(QApplication::focusWidget(), child<QComboBox>(editor, "ComboIntType"));
}

// The click moves the focus out of the blank box, so its check refuses before Save runs. Once the
// description passes, the same click saves.
TEST_F(JobFormsTest, AClickOnSaveFromABlankDescriptionIsRefusedAndSavesNothing) {
    activate(openEditor());
    QSignalSpy updated(editor, &console::frmSchedule::ScheduleUpdated);
    auto* txtDesc = child<QLineEdit>(editor, "txtDesc");
    enter(*txtDesc, "");
    QTest::mouseClick(child<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    EXPECT_TRUE(boxes.showed("Please fill description"));
    EXPECT_EQ(QApplication::focusWidget(), txtDesc);
    EXPECT_EQ(updated.count(), 0);
    // The stored description is still the seeded one.
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE dsca = 'Daytime'"), 1);

    txtDesc->setText("Evening");
    QTest::mouseClick(child<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    EXPECT_EQ(updated.count(), 1) << "a description that passes lets the click through";
    EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE dsca = 'Evening'"), 1);
}

// Selecting the whole text on entry is queued, so processEvents must run before the selection is
// read.
TEST_F(JobFormsTest, EnteringADescriptionOrIntervalSelectsItsWholeText) {
    activate(openEditor());
    for (const char* name : {"txtDesc", "txtInterval"}) {
        auto* box = child<QLineEdit>(editor, name);
        box->deselect();
        box->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->selectedText(), box->text()) << name;
        // Both boxes are filled from DAY's row, so the selection check is not comparing two empty
        // strings.
        EXPECT_FALSE(box->text().isEmpty()) << name;
    }
}

// Leaving a blank code or description for another field or OK complains and keeps the focus in the
// box. Leaving it for Cancel passes without a box, so the dialog can always be given up.
TEST_F(JobFormsTest, TheNewScheduleDialogRefusesBlankFieldsOnLeavingButNotTowardsCancel) {
    openEditor();
    console::frmSched& dialog = *editor->newScheduleDialog();
    activate(dialog);
    struct Case {
        QLineEdit* box;
        const char* next;
        const char* complaint;  // nullptr: left without a box
    };
    const Case cases[] = {{dialog.txtSchedule(), "txtDesc", "Please fill schedule code"},
                          {dialog.txtDesc(), "cmdOk", "Please fill description"},
                          {dialog.txtSchedule(), "cmdCancel", nullptr},
                          {dialog.txtDesc(), "cmdCancel", nullptr}};
    for (const Case& c : cases) {
        // Reset before each case, so only the box entered is blank.
        dialog.txtSchedule()->setText("EVE");
        dialog.txtDesc()->setText("Evening");
        // A single space counts as blank.
        enter(*c.box, " ");
        QWidget* next = child<QWidget>(&dialog, c.next);
        next->setFocus();
        if (c.complaint) {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.complaint;
            EXPECT_EQ(boxes.shown.front().text, c.complaint);
            EXPECT_EQ(boxes.shown.front().icon, console::Icon::Information);
            EXPECT_EQ(QApplication::focusWidget(), c.box) << c.complaint;
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.next;
            EXPECT_EQ(QApplication::focusWidget(), next);
        }
        boxes.shown.clear();
    }
    dialog.txtDesc()->setText("Evening");
    // Entering with valid text shows no box and selects the whole text, as in the editor.
    dialog.txtSchedule()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialog.txtSchedule()->selectedText(), "EVE") << "entering selects the whole code";
    dialog.txtDesc()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dialog.txtDesc()->selectedText(), "Evening");
}

// What an operator does in the editor after changing a schedule, by mouse
// and keyboard, and what must become of the change.
TEST_F(JobFormsTest, EditorUserPathsNeverLoseAChangeWithoutAsking) {
    // A second schedule, so the arrow key has somewhere to go after DAY.
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('EVE', 'Evening', '2026-01-01 18:00:00', 0, 0, 1, 0, '2026-01-01 20:00:00', 0, 1)");
    // Each path is one operator action after the description was typed. The editor must ask
    // exactly once, store the description or keep "Daytime", and then be open on the code given or
    // closed.
    struct Case {
        const char* path;
        const char* description;  // typed into the description box
        std::function<void(console::frmSchedule&)> act;
        Answer answer;
        const char* storedDescription;  // of DAY afterwards
        bool editorOpen;
        const char* shownCode;  // nullptr: not looked at
    };
    const Case cases[] = {
        {"open the list, save", "Early shift",
         [](console::frmSchedule& e) {
             // Opening the popup with the mouse asks the question before anything is chosen;
             // hidePopup closes it again on DAY.
             QTest::mouseClick(child<QComboBox>(&e, "ComboSchedule"), Qt::LeftButton);
             child<QComboBox>(&e, "ComboSchedule")->hidePopup();
         },
         Answer::Yes, "Early shift", true, "DAY"},
        {"arrow to the next schedule, do not save", "Early shift",
         [](console::frmSchedule& e) { QTest::keyClick(child<QComboBox>(&e, "ComboSchedule"), Qt::Key_Down); },
         Answer::No, "Daytime", true, "EVE"},
        {"arrow to the next schedule, save", "Late shift",
         [](console::frmSchedule& e) { QTest::keyClick(child<QComboBox>(&e, "ComboSchedule"), Qt::Key_Down); },
         Answer::Yes, "Late shift", true, "EVE"},
        {"Esc, save", "Night shift", [](console::frmSchedule& e) { QTest::keyClick(&e, Qt::Key_Escape); }, Answer::Yes,
         "Night shift", false, nullptr},
        {"Esc, do not save", "Night shift", [](console::frmSchedule& e) { QTest::keyClick(&e, Qt::Key_Escape); },
         Answer::No, "Daytime", false, nullptr},
        {"Close with a blank description, do not save", "",
         [](console::frmSchedule& e) { QTest::mouseClick(child<QPushButton>(&e, "cmdCancel"), Qt::LeftButton); },
         Answer::No, "Daytime", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // DAY's description is put back and the editor is reopened, so every case starts
        // unchanged.
        world.execute("UPDATE tssyncschedule SET dsca = 'Daytime' WHERE csch = 'DAY'");
        delete editor;
        activate(openEditor());
        ASSERT_EQ(selectedCode(), "DAY");
        auto* txtDesc = child<QLineEdit>(editor, "txtDesc");
        enter(*txtDesc, "");
        // Typed key by key, as an operator does; an empty description types nothing and leaves the
        // box blank.
        QTest::keyClicks(txtDesc, c.description);
        boxes.shown.clear();
        boxes.answers = {c.answer};
        c.act(*editor);
        // Lets a close or a focus change queued by the action finish before the checks.
        QApplication::processEvents();
        // Exactly one box is expected, also for the blank description, because a No drops the edit
        // with no check.
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Synchronization Schedule is changed. Do you want to save?"});
        EXPECT_EQ(world.count(std::string("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = '") +
                              c.storedDescription + "'"),
                  1);
        EXPECT_EQ(editor->isVisible(), c.editorOpen);
        if (c.shownCode)
            EXPECT_EQ(selectedCode(), c.shownCode);
    }
}

// A save the operator asked for on leaving meets the checks of Save itself;
// one that is refused keeps the editor open with the edits, whichever way it
// was being left, and nothing of it is stored.
TEST_F(JobFormsTest, ARefusedSaveKeepsTheEditorOpenWithTheEdits) {
    using Editor = console::frmSchedule;
    // Each refusal is a value Save rejects, with a way to see it still on screen and a value that
    // mends it, together with the condition the mended row must meet.
    struct Refusal {
        const char* what;
        const char* complaint;
        std::function<void(Editor&)> edit;     // a value Save refuses
        std::function<bool(Editor&)> editShown;
        std::function<void(Editor&)> mend;     // one it takes
        const char* storedOnceMended;          // of DAY's row
        bool inTextBox;                        // the focus is in the refused box
    };
    const Refusal refusals[] = {
        {"last sync before the first", "Last Sync must be later then First Sync.",
         [](Editor& e) { child<QTimeEdit>(&e, "DTPickerEnd")->setTime(QTime(7, 0)); },
         [](Editor& e) { return child<QTimeEdit>(&e, "DTPickerEnd")->time() == QTime(7, 0); },
         [](Editor& e) { child<QTimeEdit>(&e, "DTPickerEnd")->setTime(QTime(18, 0)); }, "time(entm) = '18:00:00'",
         false},
        {"blank interval", "Invalid Value", [](Editor& e) { enter(*child<QLineEdit>(&e, "txtInterval"), ""); },
         [](Editor& e) { return child<QLineEdit>(&e, "txtInterval")->text().isEmpty(); },
         [](Editor& e) { child<QLineEdit>(&e, "txtInterval")->setText("45"); }, "rint = 45", true},
        {"blank description", "Please fill description",
         [](Editor& e) { enter(*child<QLineEdit>(&e, "txtDesc"), "  "); },
         [](Editor& e) { return child<QLineEdit>(&e, "txtDesc")->text() == "  "; },
         [](Editor& e) { child<QLineEdit>(&e, "txtDesc")->setText("Evening"); }, "dsca = 'Evening'", true},
    };
    // Each path leaves the editor differently. closes says whether the editor closes once the
    // mended value is saved, and movesFocus says whether the path clicks a control that takes the
    // focus out of the box.
    struct Path {
        const char* path;
        std::function<void(Editor&)> leave;
        bool closes;     // once the edit can be saved
        bool movesFocus;  // to a control that checks the box left
    };
    const Path paths[] = {
        {"Esc", [](Editor& e) { QTest::keyClick(&e, Qt::Key_Escape); }, true, false},
        {"the title bar's close button", [](Editor& e) { e.close(); }, true, false},
        {"Close", [](Editor& e) { QTest::mouseClick(child<QPushButton>(&e, "cmdCancel"), Qt::LeftButton); }, true,
         false},
        {"New", [](Editor& e) { QTest::mouseClick(child<QPushButton>(&e, "cmdNew"), Qt::LeftButton); }, false, true},
        // Return presses the default button, New, and leaves the focus where it is.
        {"New by Return", [](Editor&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, false,
         false},
    };
    // DAY's values as seeded; a refused save must leave every one of them unchanged.
    const std::string untouched = "dsca = 'Daytime' AND rint = 30 AND time(entm) = '17:00:00'";
    // Every refusal is tried on every path, with the row and the editor made new each time.
    for (const Refusal& r : refusals) {
        for (const Path& p : paths) {
            SCOPED_TRACE(std::string(r.what) + " / " + p.path);
            world.execute("UPDATE tssyncschedule SET dsca = 'Daytime', rint = 30, entm = '2026-01-01 17:00:00' "
                          "WHERE csch = 'DAY'");
            delete editor;
            activate(openEditor());
            QSignalSpy closed(editor, &console::frmSchedule::ScheduleClosed);
            bool newScheduleOpened = false;
            // Answers Yes to saving; should "New Schedule" open, it is given up at once.
            // Watched on every turn: the save itself turns the event loop while it writes.
            const auto leaveAnsweringYes = [&] {
                boxes.shown.clear();
                boxes.answers = {Answer::Yes};
                // Local to the lambda, so the timer stops and is destroyed before the checks run.
                QTimer giveUpNewSchedule;
                giveUpNewSchedule.setInterval(0);
                QObject::connect(&giveUpNewSchedule, &QTimer::timeout, editor, [&] {
                    // Only the New Schedule dialog is rejected; the scripted message boxes are
                    // answered by the script, not by this timer.
                    if (QApplication::activeModalWidget() == editor->newScheduleDialog()) {
                        newScheduleOpened = true;
                        editor->newScheduleDialog()->reject();
                    }
                });
                giveUpNewSchedule.start();
                p.leave(*editor);
                giveUpNewSchedule.stop();
                // Runs anything the leave queued, such as a close, before the checks.
                QApplication::processEvents();
            };
            r.edit(*editor);
            leaveAnsweringYes();
            // A click that takes the focus out of a refused box is refused before anything is asked.
            const std::vector<std::string> asked =
                r.inTextBox && p.movesFocus
                    ? std::vector<std::string>{r.complaint}
                    : std::vector<std::string>{"Synchronization Schedule is changed. Do you want to save?", r.complaint};
            EXPECT_EQ(boxes.texts(), asked);
            EXPECT_TRUE(editor->isVisible());
            EXPECT_FALSE(newScheduleOpened);
            EXPECT_EQ(closed.count(), 0);
            EXPECT_TRUE(r.editShown(*editor)) << "the edit is still there";
            // The refused save stored nothing: DAY still holds every seeded value.
            EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND " + untouched), 1);

            r.mend(*editor);
            // The same leave, answered Yes again, now saves. Esc, the close button and Close close
            // the editor, while both New paths keep it open and open New Schedule.
            leaveAnsweringYes();
            EXPECT_EQ(world.count(std::string("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND ") +
                                  r.storedOnceMended),
                      1);
            EXPECT_EQ(editor->isVisible(), !p.closes);
            // Only the New paths open the dialog, which the timer then rejects.
            EXPECT_EQ(newScheduleOpened, !p.closes);
        }
        // Close and No: the edit is dropped without a check.
        SCOPED_TRACE(std::string(r.what) + " / Close, not saved");
        // The last run of each refusal: Close answered No drops even a value Save would refuse.
        world.execute("UPDATE tssyncschedule SET dsca = 'Daytime', rint = 30, entm = '2026-01-01 17:00:00' "
                      "WHERE csch = 'DAY'");
        delete editor;
        activate(openEditor());
        r.edit(*editor);
        boxes.shown.clear();
        boxes.answers = {Answer::No};
        QTest::mouseClick(child<QPushButton>(editor, "cmdCancel"), Qt::LeftButton);
        QApplication::processEvents();
        // Only the save question is shown; no check runs on a drop.
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Synchronization Schedule is changed. Do you want to save?"});
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND " + untouched), 1);
    }
}

TEST_F(JobFormsTest, ASaveTheDatabaseRefusesIsReportedAndTheEditorKeepsTheEdits) {
    // The trigger aborts every update of the schedule table, so the save that Yes asks for fails
    // inside the database.
    world.execute("CREATE TRIGGER keep_schedules BEFORE UPDATE ON tssyncschedule "
                  "BEGIN SELECT RAISE(ABORT, 'schedules are kept'); END");
    activate(openEditor());
    QSignalSpy closed(editor, &console::frmSchedule::ScheduleClosed);
    child<QLineEdit>(editor, "txtDesc")->setText("Changed");
    boxes.answers = {Answer::Yes};
    QTest::mouseClick(child<QPushButton>(editor, "cmdCancel"), Qt::LeftButton);
    // The save question and then the database error, which carries the trigger's message and a
    // critical icon.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown.back().text.find("schedules are kept"), std::string::npos) << boxes.shown.back().text;
    EXPECT_EQ(boxes.shown.back().icon, console::Icon::Critical);
    // A failed save keeps the editor open with the edit, as a refused save does.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(child<QLineEdit>(editor, "txtDesc")->text(), "Changed");
}

TEST_F(JobFormsTest, NewScheduleOpensWithTheCursorInTheCodeBoxEveryTime) {
    activate(openEditor());
    console::frmSched& dialog = *editor->newScheduleDialog();
    std::vector<QString> focused;
    // Two openings, so the check also covers a dialog that was given up before with text typed in.
    for (int opening = 0; opening < 2; ++opening) {
        // Queued before the click, so it runs inside the modal loop of the dialog that the click
        // opens, and rejects the dialog to end that loop.
        QTimer::singleShot(0, &dialog, [&] {
            // Waits until the focus is inside the dialog, since the dialog may give its fields
            // focus only after it is shown.
            QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == &dialog; },
                            testsupport::kHangCeilingMs);
            focused.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
            // The operator types a code, moves on to the description and gives up.
            QTest::keyClicks(dialog.txtSchedule(), "eve");
            QTest::keyClick(dialog.txtSchedule(), Qt::Key_Tab);
            QTest::keyClicks(dialog.txtDesc(), "Evening");
            dialog.reject();
        });
        QTest::mouseClick(child<QPushButton>(editor, "cmdNew"), Qt::LeftButton);
    }
    // Both openings start in the code box.
    EXPECT_EQ(focused, (std::vector<QString>{"txtSchedule", "txtSchedule"}));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The caption and a whole description fit.
    EXPECT_GE(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 100);
    EXPECT_GE(dialog.txtDesc()->width(), dialog.txtDesc()->fontMetrics().horizontalAdvance(QString(30, 'x')));
}

// The detail frame's index 0 is the empty entry and the schedules follow in the list's order, here
// DAY at 1 and EVE at 2.
TEST_F(JobFormsTest, AnUnknownScheduleCodeSelectsTheFirstScheduleEntry) {
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('EVE', 'Evening', '2026-01-01 18:00:00', 0, 0, 1, 0, '2026-01-01 20:00:00', 0, 1)");
    console::FrameDetails& frame = showTable(3);
    EXPECT_EQ(frame.FindScheduleIndex("DAY"), 1);
    // Surrounding spaces are trimmed before the code is compared.
    EXPECT_EQ(frame.FindScheduleIndex(" EVE "), 2);
    // An unknown or empty code falls back to the first schedule, index 1, not to the empty entry.
    EXPECT_EQ(frame.FindScheduleIndex("NOSUCH"), 1);
    EXPECT_EQ(frame.FindScheduleIndex(""), 1);
    showTable(2);
    // Only a table with no schedule shows the empty entry.
    EXPECT_EQ(child<QComboBox>(&frame, "ComboSchedule")->currentIndex(), 0) << "no schedule: the empty entry";
}

// The recurrence text for everyday, weekday, none and two custom masks, a time at each side of
// noon, and the interval text for a unit other than minutes.
TEST(ScheduleTexts, RecurrenceAndTimesReadAsTheOperatorSeesThem) {
    using namespace console::ScheduleTexts;
    struct Case {
        std::int32_t rtyp;
        const char* text;
    };
    // 1, 5 and 0 are the fixed kinds; the negative values are day masks, such as the -10 that the
    // custom-days test stores for days 0 and 2.
    const Case cases[] = {{1, "Recurs Everyday"}, {5, "Recurs on Weekday"}, {0, "No Recurrence"},
                          {-65, "Recurs on Saturday, Sunday"}, {-10, "Recurs on Monday, Wednesday"}};
    for (const Case& c : cases)
        EXPECT_EQ(RecurrenceText(c.rtyp), c.text);
    // Midnight is 12:00 AM, and 13:05 is 01:05 PM with a leading zero.
    EXPECT_EQ(timeText(automation::DateTime::fromSeconds(0)), "12:00 AM");
    EXPECT_EQ(timeText(automation::DateTime::fromSeconds(13 * 3600 + 5 * 60)), "01:05 PM");
    // intervalText(2, 2) reads as "2  Hours"; the detail-frame test shows rint 30 with rinu 1 as
    // "30  Minutes".
    EXPECT_EQ(intervalText(2, 2), "2  Hours");
}

}  // namespace
