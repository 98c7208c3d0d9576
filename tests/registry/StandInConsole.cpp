/*
 * Runs the registry helper as a child process in "serve" mode and talks to it line by line over
 * its standard output. The first line it prints is its instance number. After that, each command
 * written to it expects one reply line. The helper writes its call log into this object's
 * temporary directory, and calls() reads that log back.
 */
#include "StandInConsole.h"

#include <QFile>
#include <stdexcept>
#include <thread>

StandInConsole::StandInConsole() {
    // Only stdout is captured, so the helper's stderr messages go to the test's own output and
    // cannot mix with the reply lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(REGISTRY_HELPER, {"serve", m_dir.filePath("calls.log")});
    const std::string line = readLine();
    // A first line that is not a number makes std::stoi throw, and the constructor fails with it.
    m_number = static_cast<std::int16_t>(std::stoi(line));
}

StandInConsole::~StandInConsole() {
    kill();
}

std::string StandInConsole::readLine() {
    // The helper may send part of a line, so the loop keeps waiting until a whole line is
    // buffered. Each wait allows 30 seconds before it throws.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error("The stand-in console did not answer: " + m_process.errorString().toStdString());
    return m_process.readLine().trimmed().toStdString();
}

void StandInConsole::removeInstance() {
    m_process.write("remove\n");
    if (readLine() != "removed")
        throw std::runtime_error("The stand-in console did not remove its instance");
}

void StandInConsole::kill() {
    // Killing an ended process is skipped, so an explicit kill() followed by the destructor's call
    // is harmless.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

std::vector<std::string> StandInConsole::calls() const {
    std::vector<std::string> lines;
    QFile file(m_dir.filePath("calls.log"));
    // A log that cannot be opened gives an empty list. Blank pieces are dropped, including the one
    // after the final newline.
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.push_back(line.toStdString());
    return lines;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so a condition that becomes true just at the
    // timeout still counts. Between checks the loop sleeps 20 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
