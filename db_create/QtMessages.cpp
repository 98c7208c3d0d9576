#include "db_create/QtMessages.h"

#include <QApplication>
#include <QMessageBox>

#include "common/widgets/WindowPlacement.h"

namespace dbcreate {

namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

void QtMessages::show(const std::string& text, MessageIcon icon, const std::string& title) {
    QMessageBox box(qtIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    widgets::widenToCaption(box);
    box.exec();
}

bool QtMessages::askYesNo(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    widgets::widenToCaption(box);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace dbcreate
