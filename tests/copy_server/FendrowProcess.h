#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/WaitFor.h"

class QProcess;

// Copy-server processes started by a test. While the test waits for them,
// this thread's event loop serves the stand-in console's bus calls.
class FendrowProcess {
public:
    FendrowProcess(const QString& program, const std::string& commandLine, const QProcessEnvironment& environment);
    ~FendrowProcess();

    qint64 pid() const;
    void kill();
    bool finished() const;
    int exitCode() const;

private:
    std::unique_ptr<QProcess> m_process;
};

// Serves the event loop until every process has ended (or the time is up).
bool waitForAll(const std::vector<FendrowProcess*>& processes, int timeoutMs = 90000);
// Serves the event loop until the condition holds (or the time is up).
template <class Condition>
bool serveUntil(Condition condition, int timeoutMs = 30000);
template <class Condition>
bool serveUntil(Condition condition, int timeoutMs) {
    return testsupport::waitFor(condition, timeoutMs);
}

// Runs one job to its end and returns the exit code (-1 when it hung).
int runFendrow(const QString& program, const std::string& commandLine,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
