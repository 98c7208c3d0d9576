/*
 * Runs the copy server as a child process and lets a test poll it, kill it and read its exit code.
 * The whole command line goes to the child as one argument. waitForAll polls until every process
 * has ended or the time is up. runFendrow starts one process, waits for it and returns its exit
 * code. The destructor kills a process that is still running, so a test that gives up leaves no
 * child behind.
 */
#include "FendrowProcess.h"

#include <QProcess>

FendrowProcess::FendrowProcess(const QString& program, const std::string& commandLine,
                               const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProgram(program);
    // The whole command line is one argument and is not split at spaces, so the child receives it
    // as a single string.
    m_process->setArguments({QString::fromStdString(commandLine)});
    m_process->setProcessEnvironment(environment);
    // The child's standard output and error go straight to the test's own output, where a failing
    // job's messages can be seen.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start();
    m_process->waitForStarted();
}

FendrowProcess::~FendrowProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

qint64 FendrowProcess::pid() const { return m_process->processId(); }

void FendrowProcess::kill() {
    m_process->kill();
    m_process->waitForFinished();
}

bool FendrowProcess::finished() const { return m_process->state() == QProcess::NotRunning; }

int FendrowProcess::exitCode() const {
    // A crashed child reports -1, the same value runFendrow gives for a hung one, so the caller
    // can't tell the two apart.
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

bool waitForAll(const std::vector<FendrowProcess*>& processes, int timeoutMs) {
    return testsupport::waitFor(
        [&] {
            for (const FendrowProcess* process : processes)
                if (!process->finished())
                    return false;
            return true;
        },
        timeoutMs);
}

int runFendrow(const QString& program, const std::string& commandLine, const QProcessEnvironment& environment) {
    FendrowProcess process(program, commandLine, environment);
    // On timeout the process is still running; the destructor kills it when the function returns.
    if (!waitForAll({&process}))
        return -1;
    return process.exitCode();
}
