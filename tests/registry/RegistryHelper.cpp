// A stand-in console for the registry tests, in a process of its own.
//   registry_helper serve <call log>   registers a RecordingMessHandler with
//       AddInstance and a ScriptedExternRequests beside it, prints the instance
//       number, then serves calls; the line "remove" on stdin calls
//       RemoveInstance and prints "removed"; end of stdin quits. A call of
//       cleanAlertBox removes the registration while that call runs.
//   registry_helper lookup             calls AddInstance and getInstance(1) and
//       prints what each raised; used where no session bus is reachable.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "RecordingMessHandler.h"
#include "ScriptedExternRequests.h"
#include "common/registry/InstanceHandle.h"
#include "common/registry/InstanceRegistry.h"

using namespace automation;

namespace {

void printLine(const std::string& line) {
    std::cout << line << std::endl;
}

int serve(QCoreApplication& app, const std::string& logPath) {
    const ObjectPtr registry = CreateObject("Halvik.InstanceHandle");
    std::int16_t number = 0;
    RecordingMessHandler::Callbacks callbacks{
        [&app] { return QThread::currentThread() == app.thread() ? "main thread" : "another thread"; },
        [&] { registry->call("RemoveInstance", number); },
    };
    Args args{Variant(std::make_shared<RecordingMessHandler>(logPath, callbacks))};
    number = CInt(registry->callWith("AddInstance", args));
    registry::exportExternRequests(number, std::make_shared<ScriptedExternRequests>(logPath));
    printLine(std::to_string(number));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            app.quit();
        } else if (line == "remove") {
            registry->call("RemoveInstance", number);
            printLine("removed");
        }
    });
    return app.exec();
}

void tryAndReport(const char* what, const std::function<void()>& action) {
    try {
        action();
        printLine(std::string(what) + " returned");
    } catch (const Error& error) {
        printLine(std::string(what) + " raised " + std::to_string(error.number()) + "|" + error.source() + "|" +
                  error.description());
    }
}

int lookup() {
    const ObjectPtr registry = CreateObject("Halvik.InstanceHandle");
    tryAndReport("AddInstance", [&] {
        Args args{Variant(std::make_shared<RecordingMessHandler>("/dev/null"))};
        registry->callWith("AddInstance", args);
    });
    tryAndReport("getInstance", [&] { registry->call("getInstance", std::int16_t(1)); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registry::registerInstanceHandle();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc > 2)
        return serve(app, argv[2]);
    if (mode == "lookup")
        return lookup();
    std::cerr << "usage: registry_helper serve <call log> | lookup\n";
    return 2;
}
