#include "db_create/ToolRunner.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include "common/automation/Error.h"
#include "db_create/StopSignals.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";

QStringList toQStringList(const std::vector<std::string>& values) {
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list;
}

std::string trimmedText(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed().toStdString(); }

bool hasInputTexts(const ToolCommand& command) { return !command.inputBefore.empty() || !command.inputAfter.empty(); }

// The end of what the tool writes to standard output, read as it comes so a
// talkative script is never held whole.
class OutputTail {
public:
    explicit OutputTail(QProcess& process) : m_process(process) {}
    void take() {
        m_tail += m_process.readAllStandardOutput();
        if (m_tail.size() > kKept)
            m_tail.remove(0, m_tail.size() - kKept);
    }
    bool endsWithLine(const std::string& line) const {
        return m_tail.endsWith(QByteArray::fromStdString(line + "\n"));
    }

private:
    static constexpr qsizetype kKept = 4096;
    QProcess& m_process;
    QByteArray m_tail;
};

// Waits until the tool has taken what was written, or has ended.
bool handedOver(QProcess& process, OutputTail& output, const QByteArray& bytes) {
    process.write(bytes);
    while (process.bytesToWrite() > 0) {
        const bool written = process.waitForBytesWritten(-1);
        output.take();
        if (!written)
            return false;
    }
    return true;
}

// The texts and the file, in turn, as the tool's standard input; a tool that
// ends early (at the first error) takes no more. The file is read in pieces,
// so a long script is never held whole. A file that cannot be read to its end
// stops the tool before it gets the closing text.
void feedInput(QProcess& process, OutputTail& output, QFile& file, const ToolCommand& command) {
    bool taking = handedOver(process, output, QByteArray::fromStdString(command.inputBefore));
    while (taking && !file.atEnd()) {
        const QByteArray piece = file.read(1 << 16);
        if (piece.isEmpty())
            automation::raise(999, kSource, "The script file '" + command.standardInputFile +
                                                "' could not be read: " + file.errorString().toStdString());
        taking = handedOver(process, output, piece);
    }
    if (taking)
        handedOver(process, output, QByteArray::fromStdString(command.inputAfter));
    process.closeWriteChannel();
}

}  // namespace

std::string ToolRunner::locate(const std::string& tool) {
    return QStandardPaths::findExecutable(QString::fromStdString(tool)).toStdString();
}

ToolResult ToolRunner::run(const ToolCommand& command) {
    const std::string program = locate(command.tool);
    if (program.empty())
        automation::raise(999, kSource, "Could not locate the tool '" + command.tool + "')");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : command.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));

    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(toQStringList(command.arguments));
    process.setProcessEnvironment(environment);
    QFile input(QString::fromStdString(command.standardInputFile));
    if (hasInputTexts(command)) {
        if (!input.open(QIODevice::ReadOnly))
            automation::raise(999, kSource, "The script file '" + command.standardInputFile + "' cannot be read");
    } else {
        process.setStandardInputFile(command.standardInputFile.empty()
                                         ? QProcess::nullDevice()
                                         : QString::fromStdString(command.standardInputFile));
    }
    process.setChildProcessModifier(&StopSignals::releaseInChild);
    // However the run leaves, the ended tool's number is no longer signalled.
    struct WatchEnd {
        ~WatchEnd() { StopSignals::watchChild(0); }
    } watchEnd;
    {
        // A stop signal between the start and the watch would miss the tool.
        const StopSignals::Hold hold;
        process.start();
        if (!process.waitForStarted(-1))
            automation::raise(999, kSource, "The tool '" + program + "' could not be started");
        StopSignals::watchChild(static_cast<pid_t>(process.processId()));
    }
    OutputTail output(process);
    if (hasInputTexts(command))
        feedInput(process, output, input, command);
    // A script may take long; the run waits for it as long as it lasts.
    while (process.waitForReadyRead(-1))
        output.take();
    process.waitForFinished(-1);
    output.take();
    ToolResult result;
    result.errorText = trimmedText(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit)
        automation::raise(999, kSource, "The tool '" + command.tool + "' ended abnormally. " + result.errorText);
    result.exitCode = process.exitCode();
    result.reachedEnd = command.endLine.empty() || output.endsWithLine(command.endLine);
    return result;
}

}  // namespace dbcreate
