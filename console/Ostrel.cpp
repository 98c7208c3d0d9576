#include <QApplication>
#include <string>
#include <vector>

#include "common/erp/Middleware.h"
#include "common/registry/InstanceHandle.h"
#include "common/widgets/QtMessageBoxes.h"
#include "console/MessageBoxes.h"
#include "console/modStartMain.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Ostrel");
    QApplication::setApplicationVersion("1.0.0");
    registry::registerInstanceHandle();
    erp::registerMiddleware();
    widgets::QtMessageBoxes boxes;
    console::setMessageBoxes(&boxes);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!console::Main(arguments))
        return 0;
    return application.exec();
}
