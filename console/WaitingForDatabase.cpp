#include "console/WaitingForDatabase.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "console/DatabaseWork.h"
#include "console/MessageBoxes.h"
#include "console/frmWaiting.h"

namespace console {

namespace {

std::chrono::steady_clock::time_point& waitEndedAt() {
    static std::chrono::steady_clock::time_point ended;
    return ended;
}

// A wait shorter than this shows no window: most end at once. The main
// window's reads name nothing and are many: a window for one only once it
// has lasted long enough to be noticed.
constexpr int kWaitWindowDelayMs = 300;
constexpr int kUnnamedWaitWindowDelayMs = 1000;

bool isOperatorInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// A window would be gone under the work that waits.
bool isWindowClose(QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    return event->type() == QEvent::Close && widget &&
           (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog);
}

// Refuses the operator's input for as long as it lives.
class InputRefusal : public QObject {
public:
    InputRefusal() { qApp->installEventFilter(this); }
    ~InputRefusal() override { qApp->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isWindowClose(watched, event)) {
            event->ignore();
            return true;
        }
        return isOperatorInput(event->type()) || QObject::eventFilter(watched, event);
    }
};

// The window manager keeps the wait above the window the operator waits in
// (the disabled login form): a click on that window would bury it otherwise.
// A transient, not a child: a child of a disabled window would be disabled.
void keepAboveTheWindowWaitedIn(QWidget& waitWindow, QWidget* waitedIn) {
    if (!waitedIn || !waitedIn->isVisible() || !waitedIn->windowHandle())
        return;
    waitWindow.winId();
    waitWindow.windowHandle()->setTransientParent(waitedIn->windowHandle());
}

bool aWaitWindowShows() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<frmWaiting*>(window) && window->isVisible())
            return true;
    return false;
}

}  // namespace

WaitingForDatabase::WaitingForDatabase(const WaitingFor& waitingFor)
    : m_waitingFor(waitingFor),
      m_waitedIn(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    m_showLater.setSingleShot(true);
    m_showLater.setInterval(m_waitingFor.doing.empty() ? kUnnamedWaitWindowDelayMs : kWaitWindowDelayMs);
    connect(&m_showLater, &QTimer::timeout, this, [this] { showWaitWindow(); });
    m_showLater.start();
}

void WaitingForDatabase::showWhileTheOperatorWaits() {
    setOperatorWaitScreen(
        [](const WaitingFor& waitingFor) { return std::make_unique<WaitingForDatabase>(waitingFor); });
}

std::chrono::steady_clock::time_point WaitingForDatabase::lastWaitEnded() { return waitEndedAt(); }

WaitingForDatabase::~WaitingForDatabase() {
    waitEndedAt() = std::chrono::steady_clock::now();
    m_showLater.stop();
    m_window.reset();
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

void WaitingForDatabase::showWaitWindow() {
    // A wait that names nothing (background work a timer or a remote request
    // started) inside another wait whose window shows keeps to that window:
    // a second one would cover it with a cause untrue of the operator's
    // wait, and Esc there ends both.
    if (m_waitingFor.doing.empty() && aWaitWindowShows())
        return;
    m_window = std::make_unique<frmWaiting>(m_waitingFor);
    keepAboveTheWindowWaitedIn(*m_window, m_waitedIn);
    // Another program the operator works in keeps the keyboard.
    const bool consoleActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, !consoleActive);
    m_window->show();
    m_window->raise();
    if (consoleActive)
        m_window->activateWindow();
}

// A window manager may raise the window waited in above its transient (a
// switch of windows, a click on its title bar): the wait window comes back.
void WaitingForDatabase::bringWaitWindowBack() {
    if (!m_window || !m_window->isVisible())
        return;
    m_window->raise();
    m_window->activateWindow();
}

// A window manager that minimises the wait window on request takes the
// window waited in along, out of reach of Esc where no task bar shows them:
// both come back at once.
void WaitingForDatabase::bringMinimisedWindowsBack() {
    for (QWidget* window : {static_cast<QWidget*>(m_waitedIn.data()), static_cast<QWidget*>(m_window.get())})
        if (window && window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    bringWaitWindowBack();
}

void WaitingForDatabase::dropInputMadeMeanwhile() {
    const InputRefusal refusal;
    // What the window system delivered while the thread was held; timers and
    // other programs' calls wait for the event loop as they would have.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

bool WaitingForDatabase::eventFilter(QObject* watched, QEvent* event) {
    // Not for another wait's window (a background wait inside this one):
    // the two would raise each other without end.
    if (event->type() == QEvent::WindowActivate && m_window && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && !qobject_cast<frmWaiting*>(watched))
        QTimer::singleShot(0, this, [this] { bringWaitWindowBack(); });
    if (event->type() == QEvent::WindowStateChange && m_window && watched == m_window.get() && m_window->isMinimized())
        QTimer::singleShot(0, this, [this] { bringMinimisedWindowsBack(); });
    if (isWindowClose(watched, event)) {
        // A wait window's close button ends the wait, as Esc does: also that
        // of the wait this one runs inside, whose own filter sees no close
        // this one refuses.
        if (qobject_cast<frmWaiting*>(watched))
            cancelOperatorWait();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelOperatorWait();
    if (isOperatorInput(event->type()))
        return true;
    return QObject::eventFilter(watched, event);
}

bool tellOfARefusedRead() {
    std::string text;
    try {
        throw;
    } catch (const DatabaseBusy&) {
        text = refusedReadText();
    } catch (...) {
        return false;
    }
    WaitingForDatabase::dropInputMadeMeanwhile();
    MsgBox(text, Buttons::OK, Icon::Critical);
    return true;
}

}  // namespace console
