#include "db_create/ToolRunner.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include "common/automation/Error.h"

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

// Waits until the tool has taken what was written, or has ended.
bool handedOver(QProcess& process, const QByteArray& bytes) {
    process.write(bytes);
    while (process.bytesToWrite() > 0) {
        if (!process.waitForBytesWritten(-1))
            return false;
    }
    return true;
}

// The texts and the file, in turn, as the tool's standard input; a tool that
// ends early (at the first error) takes no more. The file is read in pieces,
// so a long script is never held whole. A file that cannot be read to its end
// stops the tool before it gets the closing text.
void feedInput(QProcess& process, QFile& file, const ToolCommand& command) {
    bool taking = handedOver(process, QByteArray::fromStdString(command.inputBefore));
    while (taking && !file.atEnd()) {
        const QByteArray piece = file.read(1 << 16);
        if (piece.isEmpty())
            automation::raise(999, kSource, "The script file '" + command.standardInputFile +
                                                "' could not be read: " + file.errorString().toStdString());
        taking = handedOver(process, piece);
    }
    if (taking)
        handedOver(process, QByteArray::fromStdString(command.inputAfter));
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
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        automation::raise(999, kSource, "The tool '" + program + "' could not be started");
    if (hasInputTexts(command))
        feedInput(process, input, command);
    // A script may take long; the run waits for it as long as it lasts.
    process.waitForFinished(-1);
    ToolResult result;
    result.errorText = trimmedText(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit)
        automation::raise(999, kSource, "The tool '" + command.tool + "' ended abnormally. " + result.errorText);
    result.exitCode = process.exitCode();
    return result;
}

}  // namespace dbcreate
