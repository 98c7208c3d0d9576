#include <QCoreApplication>
#include <string>

#include "copy_server/ProductionCopyEntries.h"
#include "copy_server/modComponents.h"
#include "copy_server/modStartUp.h"

// Fendrow: one copy job per process, without a window. The console passes the
// job as one "{}"-joined argument; a shell that split it at blanks is undone.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    fendrow::registerComponents();
    return fendrow::Main(commandLine, fendrow::productionCopyEntries());
}
