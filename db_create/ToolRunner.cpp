#include "db_create/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include "common/automation/Error.h"
#include "db_create/NoNewProcesses.h"
#include "db_create/RunStopped.h"
#include "db_create/StopSignals.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// How often the run looks up from a waiting tool.
constexpr int kLookUpMilliseconds = 100;

QStringList toQStringList(const std::vector<std::string>& values) {
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list;
}

std::string trimmedText(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed().toStdString(); }

bool hasInputTexts(const ToolCommand& command) { return !command.inputBefore.empty() || !command.inputAfter.empty(); }

// The end of what the tool writes to standard output, read as it comes so a
// talkative script is never held whole, and all it writes to standard error.
class OutputTail {
public:
    explicit OutputTail(QProcess& process) : m_process(process) {}
    void take() {
        m_tail += m_process.readAllStandardOutput();
        if (m_tail.size() > kKept)
            m_tail.remove(0, m_tail.size() - kKept);
        m_errors += m_process.readAllStandardError();
    }
    bool endsWithLine(const std::string& line) const {
        return m_tail.endsWith(QByteArray::fromStdString(line + "\n"));
    }
    // Where the line begins in the error text; -1 while it has not come.
    qsizetype errorLineAt(const std::string& line) const {
        const QByteArray whole = QByteArray::fromStdString(line + "\n");
        if (m_errors.startsWith(whole))
            return 0;
        const qsizetype at = m_errors.indexOf("\n" + whole);
        return at < 0 ? -1 : at + 1;
    }
    const QByteArray& errors() const { return m_errors; }

private:
    static constexpr qsizetype kKept = 4096;
    QProcess& m_process;
    QByteArray m_tail;
    QByteArray m_errors;
};

// Asks the tool to end as a stop signal would, and waits until it has.
void stopTool(QProcess& process, bool interruptFirst) {
    if (interruptFirst) {
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        if (process.waitForFinished(StopSignals::kInterruptGraceMilliseconds))
            return;
    }
    process.kill();
    process.waitForFinished(-1);
}

// One look up from the waiting: the tool is stopped when the caller wants no
// more of it.
void lookUp(QProcess& process, const ToolCommand& command, const ToolRunner::KeepWaiting& keepWaiting) {
    if (!keepWaiting || keepWaiting())
        return;
    stopTool(process, command.interruptToStop);
    throw RunStopped{"The run was cancelled while the tool '" + command.tool + "' ran the script"};
}

// Waits until the tool has taken what was written, or has ended.
bool handedOver(QProcess& process, OutputTail& output, const QByteArray& bytes, const ToolCommand& command,
                const ToolRunner::KeepWaiting& keepWaiting) {
    process.write(bytes);
    while (process.bytesToWrite() > 0) {
        const bool written = process.waitForBytesWritten(kLookUpMilliseconds);
        output.take();
        if (!written && process.state() == QProcess::NotRunning)
            return false;
        lookUp(process, command, keepWaiting);
    }
    return true;
}

// Waits until the tool has written the checkpoint line; false when it ended first.
bool reachedCheckpoint(QProcess& process, OutputTail& output, const ToolCommand& command,
                       const ToolRunner::KeepWaiting& keepWaiting) {
    for (;;) {
        output.take();
        if (output.errorLineAt(command.checkpointLine) >= 0)
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(kLookUpMilliseconds);
        lookUp(process, command, keepWaiting);
    }
}

// Whether the tool reported an error before the checkpoint and went on.
bool errorBeforeCheckpoint(const OutputTail& output, const ToolCommand& command) {
    if (command.errorLinePattern.empty())
        return false;
    const QString before = QString::fromUtf8(output.errors().left(output.errorLineAt(command.checkpointLine)));
    const QRegularExpression errorLine(QString::fromStdString(command.errorLinePattern),
                                       QRegularExpression::MultilineOption);
    return before.contains(errorLine);
}

// A named pipe in a folder of its own that only this user can reach, gone
// with the run.
class FinalInputPipe {
public:
    FinalInputPipe() {
        std::string pattern = "/tmp/ordune-final-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            automation::raise(999, kSource, std::string("Cannot make a folder in /tmp: ") + std::strerror(errno));
        m_folder = pattern;
        m_path = m_folder + "/final";
        if (::mkfifo(m_path.c_str(), 0600) != 0) {
            const int error = errno;
            ::rmdir(m_folder.c_str());
            automation::raise(999, kSource, "Cannot make a pipe in '" + m_folder + "': " + std::strerror(error));
        }
    }
    ~FinalInputPipe() {
        ::unlink(m_path.c_str());
        if (!m_start.empty())
            ::unlink(m_start.c_str());
        ::rmdir(m_folder.c_str());
    }
    // A file beside the pipe that holds `text`, gone with the folder.
    const std::string& writeStart(const std::string& text) {
        m_start = m_folder + "/start";
        const int fd = ::open(m_start.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            automation::raise(999, kSource, "Cannot write '" + m_start + "': " + std::strerror(error));
        return m_start;
    }
    FinalInputPipe(const FinalInputPipe&) = delete;
    FinalInputPipe& operator=(const FinalInputPipe&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
    std::string m_start;
};

// Hands `text` to the tool through the pipe once it opens it to read; an
// empty text is an empty file to it.
void handThroughPipe(QProcess& process, const FinalInputPipe& pipe, const std::string& text,
                     const ToolCommand& command, const ToolRunner::KeepWaiting& keepWaiting) {
    int fd = -1;
    while ((fd = ::open(pipe.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO && errno != EINTR)
            automation::raise(999, kSource, "Cannot open '" + pipe.path() + "': " + std::strerror(errno));
        if (process.state() == QProcess::NotRunning)
            return;
        process.waitForReadyRead(kLookUpMilliseconds);
        lookUp(process, command, keepWaiting);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            break;  // the tool stopped reading: it ends without the text
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

// The texts and the file, in turn, as the tool's standard input; a tool that
// ends early (at the first error) takes no more. The file is read in pieces,
// so a long script is never held whole. A file that cannot be read to its end
// stops the tool before it gets the closing text.
void feedInput(QProcess& process, OutputTail& output, QFile& file, const ToolCommand& command,
               const ToolRunner::KeepWaiting& keepWaiting) {
    bool taking = handedOver(process, output, QByteArray::fromStdString(command.inputBefore), command, keepWaiting);
    while (taking && !file.atEnd()) {
        const QByteArray piece = file.read(1 << 16);
        if (piece.isEmpty())
            automation::raise(999, kSource, "The script file '" + command.standardInputFile +
                                                "' could not be read: " + file.errorString().toStdString());
        taking = handedOver(process, output, piece, command, keepWaiting);
    }
    if (taking)
        handedOver(process, output, QByteArray::fromStdString(command.inputAfter), command, keepWaiting);
    process.closeWriteChannel();
}

// After the checkpoint: the final text, unless the tool reported an error.
// True when it did.
bool finishAtCheckpoint(QProcess& process, OutputTail& output, const FinalInputPipe& pipe,
                        const ToolCommand& command, const ToolRunner::KeepWaiting& keepWaiting) {
    if (!reachedCheckpoint(process, output, command, keepWaiting))
        return false;
    const bool errorReported = errorBeforeCheckpoint(output, command);
    handThroughPipe(process, pipe, errorReported ? std::string() : command.inputFinal, command, keepWaiting);
    return errorReported;
}

void removeAll(std::string& text, const std::string& part) {
    if (part.empty())
        return;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// A tool that quotes a statement only up to a width ends a line with the
// first part of that text.
std::string withoutCutText(const std::string& errorText, const std::string& flattened) {
    constexpr std::size_t kShortest = 3;
    std::string kept;
    std::size_t start = 0;
    while (start <= errorText.size()) {
        std::size_t end = errorText.find('\n', start);
        if (end == std::string::npos)
            end = errorText.size();
        std::string line = errorText.substr(start, end - start);
        for (std::size_t length = std::min(line.size(), flattened.size()); length >= kShortest; --length) {
            if (line.ends_with(std::string_view(flattened).substr(0, length))) {
                line.erase(line.size() - length);
                break;
            }
        }
        kept += line;
        if (end < errorText.size())
            kept += '\n';
        start = end + 1;
    }
    return kept;
}

// A script that ends inside a quote or a comment takes the text sent after it
// into that quote; the tools then show it in their message, verbatim or with
// its line breaks as blanks. It is the run's own text, not the script's.
std::string withoutTextAfter(std::string errorText, const ToolCommand& command) {
    std::string after = command.inputAfter;
    while (!after.empty() && after.back() == '\n')
        after.pop_back();
    std::string flattened = after;
    std::replace(flattened.begin(), flattened.end(), '\n', ' ');
    removeAll(errorText, after);
    removeAll(errorText, flattened);
    return withoutCutText(errorText, flattened);
}

bool namesAny(const QString& line, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&line](const std::string& name) { return line.contains(QString::fromStdString(name)); });
}

bool isCaretLine(const QString& line) { return !line.trimmed().isEmpty() && line.trimmed() == "^"; }

bool isNoteLine(const QString& line, const ToolCommand& command) {
    return !command.noteLinePrefix.empty() && line.startsWith(QString::fromStdString(command.noteLinePrefix));
}

// The rest of the first note line in the tool's error text.
std::string noteIn(const QByteArray& standardError, const ToolCommand& command) {
    for (const QString& line : QString::fromUtf8(standardError).split('\n')) {
        if (isNoteLine(line, command))
            return line.mid(static_cast<qsizetype>(command.noteLinePrefix.size())).toStdString();
    }
    return {};
}

// Whether a line says one of the run's own texts, which explain its lines.
bool saysOwnFailure(const QStringList& lines, const ToolCommand& command) {
    std::vector<std::string> texts = command.raisedTexts;
    texts.push_back(command.internalFailure);
    return std::any_of(texts.begin(), texts.end(), [&lines](const std::string& text) {
        return !text.empty() && lines.filter(QString::fromStdString(text)).size() > 0;
    });
}

std::string raisedTextIn(const QString& line, const ToolCommand& command) {
    const auto raised = std::find_if(command.raisedTexts.begin(), command.raisedTexts.end(),
                                     [&line](const std::string& text) { return line.contains(QString::fromStdString(text)); });
    return raised == command.raisedTexts.end() ? std::string() : *raised;
}

// The tool's error text as the operator is to read it: the script's own. The
// checkpoint line goes, and so does the caret under a quoted line of the run's.
// The run's own lines give way to what one of them raised, or else to
// `internalFailure`, where the first was, unless the script's lines already
// say why.
std::string scriptErrors(const QByteArray& standardError, const ToolCommand& command) {
    const QString text = QString::fromStdString(withoutTextAfter(standardError.toStdString(), command));
    QStringList lines;
    const QString checkpoint = QString::fromStdString(command.checkpointLine);
    bool lastWasInternal = false;
    qsizetype firstInternal = -1;
    std::string failure;  // what a line of the run's own raised, if one did
    for (const QString& line : text.split('\n')) {
        const bool internal = namesAny(line, command.internalNames);
        const auto own = std::find_if(command.ownLineTexts.begin(), command.ownLineTexts.end(),
                                      [&line](const auto& marker) { return line.toStdString() == marker.first; });
        if ((!checkpoint.isEmpty() && line == checkpoint) || (lastWasInternal && isCaretLine(line)) ||
            isNoteLine(line, command)) {
            // none is the script's
        } else if (own != command.ownLineTexts.end()) {
            lines << QString::fromStdString(own->second);
        } else if (!internal) {
            lines << line;
        } else if (firstInternal < 0) {
            firstInternal = lines.size();
        }
        if (internal && failure.empty())
            failure = raisedTextIn(line, command);
        lastWasInternal = internal;
    }
    if (firstInternal >= 0 && !saysOwnFailure(lines, command))
        lines.insert(firstInternal, QString::fromStdString(failure.empty() ? command.internalFailure : failure));
    return lines.join('\n').trimmed().toStdString();
}

}  // namespace

std::string ToolRunner::locate(const std::string& tool) {
    return QStandardPaths::findExecutable(QString::fromStdString(tool)).toStdString();
}

ToolResult ToolRunner::run(const ToolCommand& given, const KeepWaiting& keepWaiting) {
    ToolCommand command = given;
    const std::string program = locate(command.tool);
    if (program.empty())
        automation::raise(999, kSource, "Could not locate the tool '" + command.tool + "')");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : command.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));

    // The final text goes through a pipe whose path the closing text names.
    std::optional<FinalInputPipe> finalInput;
    if (!command.checkpointLine.empty()) {
        finalInput.emplace();
        const std::string placeholder = ToolCommand::kFinalInputPath;
        if (const std::size_t at = command.inputAfter.find(placeholder); at != std::string::npos)
            command.inputAfter.replace(at, placeholder.size(), finalInput->path());
        if (!command.startText.empty()) {
            const std::string start = finalInput->writeStart(command.startText);
            for (std::string& argument : command.arguments) {
                if (const std::size_t at = argument.find(ToolCommand::kStartInputPath); at != std::string::npos)
                    argument.replace(at, std::string_view(ToolCommand::kStartInputPath).size(), start);
            }
        }
    }

    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(toQStringList(command.arguments));
    process.setProcessEnvironment(environment);
    if (!command.workingDirectory.empty())
        process.setWorkingDirectory(QString::fromStdString(command.workingDirectory));
    QFile input(QString::fromStdString(command.standardInputFile));
    if (hasInputTexts(command)) {
        if (!input.open(QIODevice::ReadOnly))
            automation::raise(999, kSource, "The script file '" + command.standardInputFile + "' cannot be read");
    } else {
        process.setStandardInputFile(command.standardInputFile.empty()
                                         ? QProcess::nullDevice()
                                         : QString::fromStdString(command.standardInputFile));
    }
    // The tool ends with this program, however it ends; psql is interrupted
    // so that it cancels its statement on the server.
    const pid_t parent = ::getpid();
    const int onParentDeath = command.interruptToStop ? SIGINT : SIGKILL;
    const bool noNewProcesses = command.noNewProcesses;
    process.setChildProcessModifier([parent, onParentDeath, noNewProcesses] {
        StopSignals::releaseInChild(parent, onParentDeath);
        if (noNewProcesses && !forbidNewProcesses()) {
            static constexpr char kUnconfined[] = "The tool cannot be kept from starting programs here; it was not run\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kUnconfined, sizeof kUnconfined - 1);
            ::_exit(126);
        }
    });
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
        StopSignals::watchChild(static_cast<pid_t>(process.processId()), command.interruptToStop);
    }
    OutputTail output(process);
    bool errorReported = false;
    if (hasInputTexts(command)) {
        feedInput(process, output, input, command, keepWaiting);
        if (finalInput)
            errorReported = finishAtCheckpoint(process, output, *finalInput, command, keepWaiting);
    }
    // A script may take long; the run waits for it as long as it lasts.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(kLookUpMilliseconds);
        output.take();
        lookUp(process, command, keepWaiting);
    }
    process.waitForFinished(-1);
    output.take();
    ToolResult result;
    result.errorText = scriptErrors(output.errors(), command);
    result.errorReported = errorReported;
    result.committedOutside = std::any_of(command.committedOutsideLines.begin(), command.committedOutsideLines.end(),
                                          [&output](const std::string& line) { return output.errorLineAt(line) >= 0; });
    result.note = noteIn(output.errors(), command);
    if (process.exitStatus() != QProcess::NormalExit)
        automation::raise(999, kSource, "The tool '" + command.tool + "' ended abnormally. " + result.errorText);
    result.exitCode = process.exitCode();
    result.reachedEnd = command.endLine.empty() || output.endsWithLine(command.endLine);
    return result;
}

}  // namespace dbcreate
