/*
 * Starts the console. A help request prints the usage, and a missing display ends it with status
 * 2. Otherwise it builds the Qt application and registers the instance handle and the ERP
 * middleware. It then installs Qt message boxes and a stop-signal watch before handing the
 * arguments to console::Main. The event loop runs only when Main returns true; otherwise the
 * program exits with 0, as the usage text says a failed start does.
 */
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cli/HelpRequest.h"
#include "common/erp/Middleware.h"
#include "common/registry/InstanceHandle.h"
#include "common/widgets/QtMessageBoxes.h"
#include "console/MessageBoxes.h"
#include "console/StopSignalWatch.h"
#include "console/modStartMain.h"

namespace {

constexpr char kUsage[] =
    "usage: Ostrel [/F CONFIGURATION] [/T LEVEL]\n"
    "  /F CONFIGURATION  a configuration file: a name (NAME.vux in the folder lib beside Ostrel)\n"
    "                    or a full path; with autologin=1 in it the console logs in at once\n"
    "  /T LEVEL          100 writes trace lines to log/Ostrela.log beside Ostrel\n"
    "Without /F the login form opens. Needs a display and a D-Bus session bus.\n"
    "The ERP: the simulated store that the environment variable ERP_BRIDGE_STORE names, else the line\n"
    "store=PATH of erpbridge.ini beside Ostrel; the copy servers it starts inherit both.\n"
    "SIGTERM, SIGINT and SIGHUP end it as a close does, without its questions: the configuration file\n"
    "in use keeps the window's state and the Auto Sync and Serial Sync switches.\n"
    "Exit status: 0 (a start that failed says so in a message box); 2 no display to open; ended by the\n"
    "signal for those three.\n";

}  // namespace

int main(int argc, char* argv[]) {
    if (cli::isHelpRequest(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Checked before QApplication is built, so a missing display gives status 2 with the usage on
    // stderr.
    if (cli::noDisplayToOpen()) {
        std::fputs("Ostrel needs a display: none is set (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Ostrel");
    QApplication::setApplicationVersion("1.0.0");
    registry::registerInstanceHandle();
    erp::registerMiddleware();
    widgets::QtMessageBoxes boxes;
    // The boxes object lives until main returns, so it covers every box shown from Main and the
    // event loop.
    console::setMessageBoxes(&boxes);
    // A shutdown, a logout or a service stop ends the console as a close does.
    const console::StopSignalWatch stopSignals([](int signal) {
        console::endWindowsOnStopSignal(signal);
        console::StopSignalWatch::endBy(signal);
    });
    // argv[0], the program's own name, is left out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!console::Main(arguments))
        return 0;
    return application.exec();
}
