#include "common/widgets/QtMessageBoxes.h"

#include <algorithm>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "common/widgets/WindowPlacement.h"

namespace widgets {

namespace {

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Critical: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
    }
}

bool canOwnBoxes(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized() &&
           (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
}

// The window a box belongs to. Right after another box has closed no window
// is active yet (the window manager gives the focus back a moment later), so
// a box that follows one belongs where that one did.
QWidget* ownerOfNextBox() {
    static QPointer<QWidget> lastOwner;
    QWidget* owner = QApplication::activeModalWidget();
    if (!canOwnBoxes(owner))
        owner = QApplication::activeWindow();
    if (!canOwnBoxes(owner))
        owner = lastOwner;
    if (!canOwnBoxes(owner)) {
        // A program's main window rather than a window it owns.
        owner = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (canOwnBoxes(window) && (!owner || (owner->parentWidget() && !window->parentWidget())))
                owner = window;
        }
    }
    lastOwner = owner;
    return owner;
}

// A text of more lines than this, or with a word longer than this (which no
// line break can split), would make a box taller or wider than a screen.
constexpr int kFittingLines = 15;
constexpr int kFittingWord = 150;
// What the box itself then shows of it.
constexpr int kShownLines = 10;
constexpr int kShownLineLength = 300;
constexpr int kShownWord = 60;

int longestWord(const QString& text) {
    int longest = 0;
    int current = 0;
    for (const QChar c : text) {
        current = c.isSpace() ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest;
}

// A line cut short, its long words given places to break.
QString shownLine(const QString& line) {
    const QString cut = line.size() > kShownLineLength ? line.left(kShownLineLength) + QString(u'…') : line;
    QString shown;
    int word = 0;
    for (const QChar c : cut) {
        word = c.isSpace() ? 0 : word + 1;
        if (word > kShownWord) {
            shown += QChar(0x200B);  // zero width space
            word = 1;
        }
        shown += c;
    }
    return shown;
}

// The start of a text too long for a box; the whole text goes into its
// details, which scroll. A text that fits is shown as it is.
void fitLongText(QMessageBox& box, const QString& text) {
    const QStringList lines = text.split('\n');
    if (lines.size() <= kFittingLines && longestWord(text) <= kFittingWord)
        return;
    QStringList shown;
    for (const QString& line : lines.mid(0, kShownLines))
        shown << shownLine(line);
    const qsizetype count = lines.size() - (text.endsWith('\n') ? 1 : 0);
    box.setText(shown.join('\n') + "\n…\n\n(" + QString::number(count) + " lines in all: see the details)");
    box.setDetailedText(text);
}

}  // namespace

Answer QtMessageBoxes::show(const std::string& text, Buttons buttons, Icon icon, const std::string& title) {
    QMessageBox box(qtIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::NoButton,
                    ownerOfNextBox());
    fitLongText(box, QString::fromStdString(text));
    widenToCaption(box);
    if (buttons == Buttons::OK) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return Answer::OK;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    if (buttons == Buttons::YesNoEscCancels) {
        // Not shown: only Escape and the close button reach it.
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        cancel->hide();
        box.setEscapeButton(cancel);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::No;
    }
}

std::size_t QtMessageBoxes::choose(const std::string& text, const std::vector<std::string>& choices, Icon icon,
                                   const std::string& title) {
    QMessageBox box(qtIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::NoButton,
                    ownerOfNextBox());
    fitLongText(box, QString::fromStdString(text));
    std::vector<QPushButton*> buttons;
    for (const std::string& choice : choices)
        buttons.push_back(box.addButton(QString::fromStdString(choice), QMessageBox::ActionRole));
    if (buttons.empty())
        return 0;
    box.setEscapeButton(buttons.back());
    box.setDefaultButton(buttons.back());
    widenToCaption(box);
    box.exec();
    const auto taken = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return taken == buttons.end() ? buttons.size() - 1 : static_cast<std::size_t>(taken - buttons.begin());
}

std::optional<std::string> QtMessageBoxes::input(const std::string& prompt, const std::string& title,
                                                 const std::string& defaultText) {
    QInputDialog dialog(ownerOfNextBox());
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setLabelText(QString::fromStdString(prompt));
    dialog.setTextValue(QString::fromStdString(defaultText));
    widenToCaption(&dialog, dialog.findChild<QLineEdit*>());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

}  // namespace widgets
