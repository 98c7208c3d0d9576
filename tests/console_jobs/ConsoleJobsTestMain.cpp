#include <gtest/gtest.h>

#include <QApplication>

#include "common/erp/Middleware.h"
#include "common/registry/InstanceHandle.h"

// Windows run offscreen; the registry, the session bus and the simulated ERP
// are the real ones that the test runner provides.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    registry::registerInstanceHandle();
    erp::registerMiddleware();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
