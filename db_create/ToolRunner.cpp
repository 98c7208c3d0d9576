#include "db_create/ToolRunner.h"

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
    if (!command.standardInputFile.empty())
        process.setStandardInputFile(QString::fromStdString(command.standardInputFile));
    else
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        automation::raise(999, kSource, "The tool '" + program + "' could not be started");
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
