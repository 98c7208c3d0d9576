#include <QCoreApplication>
#include <string>

#include "TestCopyEntries.h"
#include "copy_server/modComponents.h"
#include "copy_server/modStartUp.h"

// The copy server's frame with the test copy routines in its entry tables.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    fendrow::registerComponents();
    return fendrow::Main(commandLine, {testCopyEntries()});
}
