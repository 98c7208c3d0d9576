#include "console/WaitingForDatabase.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "console/DatabaseWork.h"

namespace console {

namespace {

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

}  // namespace

WaitingForDatabase::WaitingForDatabase() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

void WaitingForDatabase::showWhileTheOperatorWaits() {
    setOperatorWaitScreen([] { return std::make_unique<WaitingForDatabase>(); });
}

WaitingForDatabase::~WaitingForDatabase() {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool WaitingForDatabase::eventFilter(QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Close && widget &&
        (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog)) {
        // The window would be gone under the save that waits.
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelOperatorWait();
    if (isOperatorInput(event->type()))
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace console
