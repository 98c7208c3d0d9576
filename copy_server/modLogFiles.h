#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"

// Writing the copy server's text logs: each call opens the file for
// appending, writes whole records and closes it again, since several copy
// servers append to the same files one after another.
namespace fendrow {

// Appends each line with LF. Never throws: a file that cannot be written
// sends the lines to standard error instead, so a log never turns a good
// copy into a failure.
void appendLines(const std::string& path, const std::vector<std::string>& lines) noexcept;

// folder + "/" + name; an empty folder gives the name alone.
std::string joinPath(std::string_view folder, std::string_view name);
// The folder "log" beside the program: where logs go without a log folder.
std::string logFolderBesideProgram();
// The folder every log of a job goes to: the job's log folder, or the one
// beside the program when that is empty or only blanks.
std::string logFolderOf(const std::string& LogDirectory);

std::string shortDateText(const automation::DateTime& at);  // yyyy-mm-dd
std::string longTimeText(const automation::DateTime& at);   // hh:mm:ss
// "Date-Time :" + date + " : " + time, of now.
std::string dateTimeText();
// A text item of a delimited record: in double quotes.
std::string delimitedText(std::string_view text);
// Texts of the system carry CR LF; the files are written with LF alone.
std::string withLineFeeds(std::string_view text);

// Makes the job's log folder where it is missing; "" when the folder can be
// written, else why not.
std::string prepareLogFolder(const std::string& LogDirectory);
// Whether a log record of this process went to standard error instead of its file.
bool anyLogLost();

// Appends the failure to Fendrow.log in the log folder, and says it on
// standard error; never throws. `atStartUp` false: the job started and its
// copy failed (the run of all Qel tables that could not publish its file).
void WriteStartupFailure(const std::string& LogDirectory, const automation::Error& error, bool atStartUp = true);
// Where WriteStartupFailure appends.
std::string startupFailureLogPath(const std::string& LogDirectory);


}  // namespace fendrow
