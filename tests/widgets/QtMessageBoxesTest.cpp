#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "common/widgets/QtMessageBoxes.h"

namespace {

// Runs `inspect` on the modal dialog the next call opens, then answers it with `key`.
void answerNextDialog(std::function<void(QWidget*)> inspect, Qt::Key key) {
    QTimer::singleShot(0, [inspect = std::move(inspect), key] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        inspect(dialog);
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
    });
}

TEST(InputBox, IsWideEnoughForItsCaptionAndReturnsWhatWasTyped) {
    const std::string title = "Pellora Service Synchronizer Configuration Editor";
    widgets::QtMessageBoxes boxes;
    int dialogWidth = 0;
    answerNextDialog(
        [&](QWidget* dialog) {
            dialogWidth = dialog->width();
            auto* box = dialog->findChild<QLineEdit*>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->selectedText(), "default.vux");
            QTest::keyClicks(box, "plant.vux");
        },
        Qt::Key_Return);
    const auto answer = boxes.input("Enter File Name for Saving Configuration :", title, "default.vux");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "plant.vux");
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(dialogWidth, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)));
}

TEST(InputBox, CancelledGivesNothing) {
    widgets::QtMessageBoxes boxes;
    answerNextDialog([](QWidget*) {}, Qt::Key_Escape);
    EXPECT_FALSE(boxes.input("Enter File Name for Saving Configuration :", "Editor", "default.vux").has_value());
}

}  // namespace
