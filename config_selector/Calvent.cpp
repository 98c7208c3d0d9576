#include <QApplication>

#include "common/widgets/QtMessageBoxes.h"
#include "config_selector/frmConfigurationSelector.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Calvent");
    QApplication::setApplicationVersion("1.0.0");
    widgets::QtMessageBoxes boxes;
    widgets::setMessageBoxes(&boxes);
    selector::frmConfigurationSelector window(
        selector::SelectorFolders::besideProgram(QCoreApplication::applicationDirPath().toStdString()));
    window.show();
    return application.exec();
}
