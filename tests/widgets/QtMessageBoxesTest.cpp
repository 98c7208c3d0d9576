/*
 * Drives real Qt dialogs opened by QtMessageBoxes. Because each box runs its own modal event loop,
 * the test first queues a zero-delay timer that will find the active modal widget, inspect it, and
 * answer it with a key or a click. It then makes the blocking call that opens the box. Checks
 * cover the returned answers, the placement centred over the window, widths that fit the caption
 * in bold, and how very long text is cut down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include "common/widgets/QtMessageBoxes.h"
#include "common/widgets/WindowPlacement.h"
#include "tests/support/EventLoopTurns.h"

namespace {

// Runs `inspect` on the modal dialog the next call opens, then answers it with `key`.
void answerNextDialog(std::function<void(QWidget*)> inspect, Qt::Key key) {
    // A 0 ms timer fires only once the dialog's own event loop runs, so the call that opens the
    // dialog must follow on this thread.
    QTimer::singleShot(0, [inspect = std::move(inspect), key] {
        // Whichever modal dialog is open when the timer fires is the one answered.
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        inspect(dialog);
        // The key goes to the focused widget, so Return in a line edit accepts the dialog; without
        // a focus widget it goes to the dialog itself.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
    });
}

TEST(InputBox, IsWideEnoughForItsCaptionAndReturnsWhatWasTyped) {
    const std::string title = "Pellora Service Synchronizer Configuration Editor";
    widgets::QtMessageBoxes boxes;
    int dialogWidth = 0;
    answerNextDialog(
        [&](QWidget* dialog) {
            // The width is taken while the dialog is shown, since it is gone once the call
            // returns.
            dialogWidth = dialog->width();
            auto* box = dialog->findChild<QLineEdit*>();
            ASSERT_NE(box, nullptr);
            // The default text starts out selected, so the typed keys replace it and the answer is
            // "plant.vux" alone.
            EXPECT_EQ(box->selectedText(), "default.vux");
            QTest::keyClicks(box, "plant.vux");
        },
        Qt::Key_Return);
    const auto answer = boxes.input("Enter File Name for Saving Configuration :", title, "default.vux");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "plant.vux");
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The caption is measured in bold, so the dialog must be wider than the title drawn in the
    // application font made bold.
    EXPECT_GT(dialogWidth, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)));
}

// Where a box opened and how wide it was, taken while it is shown.
struct BoxSeen {
    QWidget* parent = nullptr;
    QRect frame;
    int captionWidth = 0;
};

void seeNextDialog(BoxSeen& seen, Qt::Key key) {
    answerNextDialog(
        [&seen](QWidget* dialog) {
            seen.parent = dialog->parentWidget();
            seen.frame = dialog->frameGeometry();
            // widgets::captionWidth gives the width the caption needs, and the test checks the
            // frame against it.
            seen.captionWidth = widgets::captionWidth(dialog);
        },
        key);
}

class BoxGeometry : public ::testing::Test {
protected:
    // The window must be shown and active before each case, so that the boxes find it as their
    // parent.
    void SetUp() override {
        window.setWindowTitle("Main");
        window.setGeometry(150, 120, 700, 500);
        window.show();
        QApplication::setActiveWindow(&window);
        // Waits for the window manager to activate the window, up to the hang ceiling.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, testsupport::kHangCeilingMs));
    }
    void expectCentredOverWindow(const BoxSeen& seen) const {
        EXPECT_EQ(seen.parent, &window);
        // Centres may differ by up to 2 pixels in Manhattan distance, which allows for rounding
        // when halving odd sizes.
        EXPECT_LE((seen.frame.center() - window.frameGeometry().center()).manhattanLength(), 2)
            << seen.frame.x() << "," << seen.frame.y();
    }

    QWidget window;
    widgets::QtMessageBoxes boxes;
};

TEST_F(BoxGeometry, EveryBoxIsCentredOverItsWindowAndWideEnoughForItsCaption) {
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"message box with a short text", [&] {
             boxes.show("Done.", widgets::Buttons::OK, widgets::Icon::Information,
                        "Pellora Service Synchronizer Configuration Editor");
         }},
        {"question", [&] {
             boxes.show("Do you want to save configuration settings? ", widgets::Buttons::YesNo, widgets::Icon::None,
                        "Pellora Service Synchronizer");
         }},
        // The prompt is wider than the input, and the caption wider than both.
        {"input box", [&] {
             boxes.input("Enter File Name for Saving Configuration :", "Service Synchronizer Configuration Editor",
                         "default.vux");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxSeen seen;
        // The answer must be queued before ask(), because ask() blocks until the box is closed.
        seeNextDialog(seen, Qt::Key_Escape);
        c.ask();
        expectCentredOverWindow(seen);
        // Every kind of box must be at least as wide as its caption.
        EXPECT_GE(seen.frame.width(), seen.captionWidth);
    }
}

// A text of a hundred thousand lines, some of them very long, gives a box that
// fits the screen with its OK button on it; the whole text is in the details.
TEST_F(BoxGeometry, BoxForAVeryLongTextFitsTheScreenAndHoldsTheWholeTextInItsDetails) {
    std::string text = "Database Creation Failed " + std::string(5000, 'x') + "\n";
    for (int line = 2; line <= 100000; ++line)
        text += "Parse error near line " + std::to_string(line) + ": no such table: nowhere\n";
    QRect frame;
    QRect okButton;
    QString shown;
    QString details;
    answerNextDialog(
        [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            frame = box->frameGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            shown = box->text();
            details = box->detailedText();
        },
        Qt::Key_Return);
    boxes.show(text, widgets::Buttons::OK, widgets::Icon::None, "Database Creation Utility");
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.width() << "x" << frame.height();
    EXPECT_TRUE(screen.contains(okButton));
    EXPECT_TRUE(shown.startsWith("Database Creation Failed xxx")) << shown.left(80).toStdString();
    // The shown text is cut below 4000 characters and names the full line count; the details keep
    // the text byte for byte.
    EXPECT_LT(shown.size(), 4000);
    EXPECT_TRUE(shown.contains("100000 lines in all")) << shown.toStdString();
    EXPECT_EQ(details, QString::fromStdString(text));
}

// Right after a box closes the window manager has not yet given the focus
// back, so no window is active: the next box still belongs to the window.
TEST_F(BoxGeometry, ABoxThatFollowsAnotherOpensOverTheSameWindow) {
    BoxSeen first;
    seeNextDialog(first, Qt::Key_Return);
    // Return takes the default button, which is Yes here.
    ASSERT_EQ(boxes.show("Do you want to save configuration settings? ", widgets::Buttons::YesNo, widgets::Icon::None,
                         "Pellora Service Synchronizer"),
              widgets::Answer::Yes);
    expectCentredOverWindow(first);
    // Clearing the active window imitates the moment before the window manager returns the focus,
    // so the next box has to find its parent without an active window.
    QApplication::setActiveWindow(nullptr);
    BoxSeen next;
    seeNextDialog(next, Qt::Key_Escape);
    boxes.input("Enter File Name for Saving Configuration :", "Service Synchronizer Configuration Editor",
                "default.vux");
    expectCentredOverWindow(next);
}

TEST(InputBox, CancelledGivesNothing) {
    widgets::QtMessageBoxes boxes;
    answerNextDialog([](QWidget*) {}, Qt::Key_Escape);
    // Escape cancels the input box, and a cancelled box returns no value.
    EXPECT_FALSE(boxes.input("Enter File Name for Saving Configuration :", "Editor", "default.vux").has_value());
}

// A box of choices has one button per choice, in order, and gives the index
// of the one clicked; Escape and the close button give the last.
TEST(ChoiceBox, GivesTheChoiceClickedAndTheLastOnEscape) {
    widgets::QtMessageBoxes boxes;
    const std::vector<std::string> choices{"Overwrite", "Reload", "Keep editing"};
    QStringList shown;
    // Both the button texts and the click are taken inside the modal loop, before choose()
    // returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            shown << button->text();
        for (QAbstractButton* button : box->buttons()) {
            // The button is found by its text, so the check does not depend on where the box lays
            // its buttons out.
            if (button->text() == "Reload")
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    EXPECT_EQ(boxes.choose("Changed on disk", choices, widgets::Icon::Warning, "Configuration Selector"), 1u);
    // Sorting makes the comparison ignore button order; the index checks cover the order itself.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Keep editing", "Overwrite", "Reload"}));
    answerNextDialog([](QWidget*) {}, Qt::Key_Escape);
    // Escape gives the last index, here 2 for "Keep editing".
    EXPECT_EQ(boxes.choose("Changed on disk", choices, widgets::Icon::Warning, "Configuration Selector"), 2u);
}

}  // namespace
