/*
 * Provides the copy server's log helpers: choosing the log folder, building paths and date texts,
 * turning CR LF into LF, and appending records that fall back to standard error. Every record that
 * misses its file sets one process-wide flag, which anyLogLost reports to start-up for its exit
 * status. WriteStartupFailure checks the folder first, then appends to Fendrow.log, then echoes
 * one line to standard error.
 */
#include "copy_server/modLogFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/automation/Variant.h"

namespace fendrow {

namespace {

// Only ever set to true, never cleared, by any write that did not reach its file.
std::atomic<bool> g_logLost{false};

}  // namespace

bool anyLogLost() { return g_logLost.load(); }

std::string prepareLogFolder(const std::string& LogDirectory) {
    const std::string folder = logFolderOf(LogDirectory);
    std::error_code error;
    // An existing folder is not an error here. A path taken by another kind of file is caught by
    // the is_directory check when this call reports nothing.
    std::filesystem::create_directories(folder, error);
    if (error)
        return "the log folder '" + folder + "' cannot be made: " + error.message();
    if (!std::filesystem::is_directory(folder, error))
        return "the log folder '" + folder + "' cannot be made: another file has its name";
    // AT_EACCESS tests the effective ids that will open the files. X_OK is needed as well as W_OK
    // to create entries in the folder.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the log folder '" + folder + "' cannot be written: " + std::strerror(errno);
    return {};
}

void appendLines(const std::string& path, const std::vector<std::string>& lines) noexcept {
    try {
        // Binary mode keeps the written LF as it is.
        std::ofstream file(path, std::ios::app | std::ios::binary);
        if (file) {
            for (const std::string& line : lines)
                file << withLineFeeds(line) << '\n';
            // close flushes, so checking the stream afterwards also catches a write that failed
            // only on flush, such as on a full disk.
            file.close();
            if (file)
                return;
        }
        // The lines go to standard error instead, so the record is not lost entirely.
        g_logLost = true;
        std::cerr << "Fendrow: cannot write the log file " << path << "\n";
        for (const std::string& line : lines)
            std::cerr << withLineFeeds(line) << '\n';
    } catch (...) {
        g_logLost = true;
        std::fputs("Fendrow: a log record was lost\n", stderr);
    }
}

std::string joinPath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    // A slash is added only when missing: "/var/log/" and "/var/log" with "a" both give
    // "/var/log/a".
    if (path.back() != '/')
        path += '/';
    return path + std::string(name);
}

std::string logFolderBesideProgram() {
    // Without a QCoreApplication instance, the current directory stands in for the program's
    // folder.
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString folder = QDir(programFolder).filePath(QStringLiteral("log"));
    QDir().mkpath(folder);
    return folder.toStdString();
}

std::string logFolderOf(const std::string& LogDirectory) {
    // A name of only blanks counts as none. Any other name is used as given, blanks included.
    return automation::trimBlanks(LogDirectory).empty() ? logFolderBesideProgram() : LogDirectory;
}

std::string shortDateText(const automation::DateTime& at) { return at.format("yyyy-mm-dd"); }

std::string longTimeText(const automation::DateTime& at) { return at.format("hh:nn:ss"); }

std::string dateTimeText() {
    const automation::DateTime now = automation::DateTime::now();
    return "Date-Time :" + shortDateText(now) + " : " + longTimeText(now);
}

std::string delimitedText(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Only a CR directly followed by LF is dropped, and a lone CR stays: "a\r\nb\r" becomes "a\nb\r".
std::string withLineFeeds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

std::string startupFailureLogPath(const std::string& LogDirectory) {
    return joinPath(logFolderOf(LogDirectory), "Fendrow.log");
}

namespace {

// Every end of a job that no table's log took is told on standard error in
// one line that begins the same way, so that whoever started the job (the
// console reads it) knows where it ended and why, whether or not the log
// could be written.
void tellEnd(bool atStartUp, const std::string& where, const std::string& record) {
    std::cerr << "Fendrow: " << (atStartUp ? "the job ended at start-up" : "the job's copy failed") << " (" << where
              << "): " << withLineFeeds(record) << "\n";
}

// The reason, with the log folder's own fault where the reason does not name it already.
std::string withFolderFault(const std::string& record, const std::string& folderFault) {
    // With record "x" and fault "F", this gives "x (F)". When "x" already holds "F", the record is
    // returned unchanged, so the fault is not said twice.
    return record.find(folderFault) == std::string::npos ? record + " (" + folderFault + ")" : record;
}

}  // namespace

void WriteStartupFailure(const std::string& LogDirectory, const automation::Error& error, bool atStartUp) {
    // Built before the try, so every catch path can still report the record.
    const std::string record = "Error is - " + std::to_string(error.number()) + ": " + error.description();
    try {
        // An unusable folder is never written to; its fault is told on standard error together
        // with the record.
        const std::string folderFault = prepareLogFolder(LogDirectory);
        if (!folderFault.empty()) {
            g_logLost = true;
            tellEnd(atStartUp, "not logged, the log folder cannot be used", withFolderFault(record, folderFault));
            return;
        }
        const std::string path = startupFailureLogPath(LogDirectory);
        appendLines(path, {dateTimeText(), "Data Copy Failed:", record});
        // Whoever started the job by hand reads the reason where it is.
        tellEnd(atStartUp, "logged in " + path, record);
    } catch (...) {
        g_logLost = true;
        // Catches any exception from preparing the folder or building the path; appendLines itself
        // never throws.
        tellEnd(atStartUp, "not logged, Fendrow.log cannot be written", record);
    }
}

}  // namespace fendrow
