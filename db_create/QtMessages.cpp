#include "db_create/QtMessages.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>

#include "common/widgets/QtMessageBoxes.h"

namespace dbcreate {

namespace {

widgets::Icon sharedIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return widgets::Icon::Information;
    case MessageIcon::Question: return widgets::Icon::Question;
    case MessageIcon::Exclamation: return widgets::Icon::Warning;
    default: return widgets::Icon::None;
    }
}

// A short wait shows no window; a longer one does.
constexpr int kQuietMilliseconds = 400;
constexpr int kLabelWidth = 480;

std::unique_ptr<QProgressDialog> progressWindow() {
    auto window = std::make_unique<QProgressDialog>(QApplication::activeWindow());
    window->setObjectName("RunProgress");
    window->setWindowTitle(kProgramTitle);
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setFixedWidth(kLabelWidth);
    window->setLabel(label);
    window->setCancelButtonText("Cancel");
    window->setRange(0, 0);  // no end is known: a running bar
    window->setAutoClose(false);
    window->setAutoReset(false);
    // Modal: the dialog takes no second run and no close meanwhile.
    window->setWindowModality(Qt::ApplicationModal);
    window->setMinimumDuration(0);
    return window;
}

}  // namespace

QtMessages::QtMessages() = default;
QtMessages::~QtMessages() = default;

// The boxes every program with windows shows, in this program's words.
void QtMessages::show(const std::string& text, MessageIcon icon, const std::string& title) {
    widgets::QtMessageBoxes().show(text, widgets::Buttons::OK, sharedIcon(icon), title);
}

bool QtMessages::askYesNo(const std::string& text, const std::string& title) {
    return widgets::QtMessageBoxes().show(text, widgets::Buttons::YesNo, widgets::Icon::Question, title) ==
           widgets::Answer::Yes;
}

// Until the window shows, the program repaints but takes no input, so the
// operator cannot start a second run or close the dialog meanwhile.
bool QtMessages::keepWaiting(Waiting, const std::string& what) {
    if (!m_progress) {
        m_progress = progressWindow();
        m_waited.start();
    }
    if (m_progress->labelText() != QString::fromStdString(what))
        m_progress->setLabelText(QString::fromStdString(what));
    if (!m_progress->isVisible() && m_waited.elapsed() >= kQuietMilliseconds)
        m_progress->show();
    QCoreApplication::processEvents(m_progress->isVisible() ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents);
    return !m_progress->wasCanceled();
}

void QtMessages::waitEnded() { m_progress.reset(); }

}  // namespace dbcreate
