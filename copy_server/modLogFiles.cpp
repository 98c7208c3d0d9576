#include "copy_server/modLogFiles.h"

#include <QCoreApplication>
#include <QDir>

#include "common/automation/Variant.h"
#include <cstdio>
#include <fstream>
#include <iostream>

namespace fendrow {

void appendLines(const std::string& path, const std::vector<std::string>& lines) noexcept {
    try {
        std::ofstream file(path, std::ios::app | std::ios::binary);
        if (file) {
            for (const std::string& line : lines)
                file << withLineFeeds(line) << '\n';
            file.close();
            if (file)
                return;
        }
        std::cerr << "Fendrow: cannot write the log file " << path << "\n";
        for (const std::string& line : lines)
            std::cerr << withLineFeeds(line) << '\n';
    } catch (...) {
        std::fputs("Fendrow: a log record was lost\n", stderr);
    }
}

std::string joinPath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    return path + std::string(name);
}

std::string logFolderBesideProgram() {
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString folder = QDir(programFolder).filePath(QStringLiteral("log"));
    QDir().mkpath(folder);
    return folder.toStdString();
}

std::string logFolderOf(const std::string& LogDirectory) {
    return automation::trimBlanks(LogDirectory).empty() ? logFolderBesideProgram() : LogDirectory;
}

std::string shortDateText(const automation::DateTime& at) { return at.format("yyyy-mm-dd"); }

std::string longTimeText(const automation::DateTime& at) { return at.format("hh:nn:ss"); }

std::string dateTimeText() {
    const automation::DateTime now = automation::DateTime::now();
    return "Date-Time :" + shortDateText(now) + " : " + longTimeText(now);
}

std::string delimitedText(std::string_view text) { return "\"" + std::string(text) + "\""; }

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

void WriteStartupFailure(const std::string& LogDirectory, const automation::Error& error) {
    try {
        appendLines(startupFailureLogPath(LogDirectory),
                    {dateTimeText(), "Data Copy Failed:",
                     "Error is - " + std::to_string(error.number()) + ": " + error.description()});
    } catch (...) {
    }
}

}  // namespace fendrow
