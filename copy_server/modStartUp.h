#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/automation/Error.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "copy_server/CopyEntry.h"

namespace db {
class Connection;
}

// The copy server from its command line to the hand-over of the job.
namespace fendrow {

// Exit codes of the process, for scripts that run unattended jobs.
enum class ExitCode : int { Done = 0, StartupFailed = 1, CopyFailed = 2, AlreadyInProgress = 3, DoneLogLost = 4 };

// The program: answers --help and a missing job with its usage (before
// anything else starts, so neither a file nor a bus is touched), else runs
// the job of its arguments.
int runProgram(int argc, char** argv, const CopyEntryTables& entryTables);

// Runs the one job of the process; `commandLine` is the "{}"-joined argument
// string, `entryTables` the copy routines the dispatcher may call.
int Main(const std::string& commandLine, const CopyEntryTables& entryTables);

// Checks the items and sets the job state of modDeclarations; raises the
// start-up errors.
jobs::DataCopyCommandLine ValidateArguments(const std::vector<std::string>& items);
// Fills g_Tables from tstables and tstreenodes; raises 2021002 on an empty list.
// The connection stays open for the job (see takeStartupConnection).
void OpenConnectionAndLoadTables(const std::string& ConnString, const std::string& DBName,
                                 std::int16_t DatabasePlatform);
void InitJavaDateLimits();
// Where a job takes its database password when the command line carries none.
std::string connectionStringOfJob(const std::string& connString);

}  // namespace fendrow
