/*
 * Starts the program in one of two modes. A help request prints the usage; otherwise the arguments
 * choose between the dialog under a QApplication event loop and a windowless run under a
 * QCoreApplication. The windowless run parses again, now with the password from the environment,
 * and turns clsDbCreate's result into exit status 0 or 1.
 */
#include "db_create/modDbCreation.h"

#include <QApplication>
#include <QCoreApplication>
#include <iostream>

#include "common/cli/HelpRequest.h"
#include "db_create/ConsoleMessages.h"
#include "db_create/DbCreationCommandLine.h"
#include "db_create/QtMessages.h"
#include "db_create/clsDbCreate.h"
#include "db_create/frmMain.h"

namespace dbcreate {

namespace {

int runDialog(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QtMessages messages;
    frmMain dialog(messages);
    dialog.show();
    return application.exec();
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const DbCreationCommandLine commandLine = DbCreationCommandLine::parse(arguments, passwordFromEnvironment());
    if (!commandLine.error().empty()) {
        err << commandLine.error() << '\n' << DbCreationCommandLine::usage();
        return 1;
    }
    ConsoleMessages messages(out, err);
    clsDbCreate run(messages);
    return run.OrduneAndDSN(commandLine.request()) ? 0 : 1;
}

int Main(int argc, char* argv[]) {
    if (cli::isHelpRequest(argc, argv)) {
        std::cout << DbCreationCommandLine::usage();
        return 0;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // This first parse only picks the mode, so no password is read from the environment for it.
    if (DbCreationCommandLine::parse(arguments, std::nullopt).opensDialog())
        return runDialog(argc, argv);
    QCoreApplication application(argc, argv);
    return runCommandLine(arguments, std::cout, std::cerr);
}

}  // namespace dbcreate
