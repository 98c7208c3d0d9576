/*
 * Starts the configuration selector. A help request prints the usage and exits 0. Where no display
 * can be opened, it writes a reason and the usage to stderr and exits 2. Otherwise it installs Qt
 * message boxes and runs the selector window over the folder beside the executable until the event
 * loop ends.
 */
#include <QApplication>
#include <cstdio>

#include "common/cli/HelpRequest.h"

#include "common/widgets/QtMessageBoxes.h"
#include "config_selector/frmConfigurationSelector.h"

namespace {

constexpr char kUsage[] =
    "usage: Calvent\n"
    "  takes no arguments: lists, creates, edits, renames and deletes the configuration files (*.vux)\n"
    "  in the folder lib beside Calvent and starts Ostrel with one of them. Needs a display.\n"
    "Exit status: 0 closed; 2 no display to open.\n";

}  // namespace

int main(int argc, char* argv[]) {
    if (cli::isHelpRequest(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The check comes before QApplication is constructed, so a missing display ends with status 2
    // and the usage.
    if (cli::noDisplayToOpen()) {
        std::fputs("Calvent needs a display: none is set (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Calvent");
    QApplication::setApplicationVersion("1.0.0");
    // Declared before the window, the boxes are destroyed after it, so the boxes the window shows
    // through exist as long as the window does.
    widgets::QtMessageBoxes boxes;
    widgets::setMessageBoxes(&boxes);
    selector::frmConfigurationSelector window(
        selector::SelectorFolders::besideProgram(QCoreApplication::applicationDirPath().toStdString()));
    window.show();
    return application.exec();
}
