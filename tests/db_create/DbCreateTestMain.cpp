#include <gtest/gtest.h>

#include <QApplication>

#include "tests/db_create/DbCreateTestSupport.h"

// The dialog runs offscreen; every DSN a test writes lands in this process's
// own ODBC system folder.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    dbcreatetest::usePrivateOdbcSystemFolder();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
