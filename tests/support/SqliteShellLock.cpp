/*
 * Starts a sqlite3 shell on the file, feeds it the statements and a marker print, and reads its
 * output until the marker shows; release() commits and lets the shell end.
 */
#include "tests/support/SqliteShellLock.h"

#include <QElapsedTimer>
#include <QString>

namespace testsupport {

SqliteShellLock::SqliteShellLock(const std::string& file, const std::string& statements) {
    m_shell.start("sqlite3", {QString::fromStdString(file)});
    // If the shell never started, held() stays false.
    if (!m_shell.waitForStarted(60000))
        return;
    m_shell.write(QByteArray::fromStdString(statements + "\n.print held\n"));
    // A generous ceiling: the shell answers at once unless the machine is loaded.
    QElapsedTimer waited;
    waited.start();
    while (!held() && waited.elapsed() < 60000 && m_shell.state() == QProcess::Running) {
        m_shell.waitForReadyRead(1000);
        m_output += m_shell.readAllStandardOutput();
    }
}

void SqliteShellLock::release() {
    if (m_shell.state() == QProcess::NotRunning)
        return;
    // Closing the write channel gives the shell end of input, so it exits once the commit is done.
    m_shell.write("COMMIT;\n");
    m_shell.closeWriteChannel();
    m_shell.waitForFinished(60000);
}

}  // namespace testsupport
