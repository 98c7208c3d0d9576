#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dbcreate {

// A data source as it goes into odbc.ini: its name, its driver and its keys
// in order.
struct DsnEntry {
    std::string name;
    std::string driver;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Writes system DSNs into the odbc.ini of the ODBC system folder (ODBCSYSINI
// when set), in the unixODBC installer's format. Registrations take turns (a
// lock file beside odbc.ini, ".odbc.ini.lock", that a second one waits for),
// and the new file is written beside the old one and renamed over it, so a
// program reading DSNs meanwhile finds the old file or the new one, never a
// part. Other sections and lines stay as they were; the file keeps its mode,
// its owner and its group.
// Everything is checked before the first write, so a refused entry leaves the
// file as it was, and nothing here makes a file just by looking.
class SystemDsnWriter {
public:
    // The odbc.ini that system DSNs go to.
    static std::string systemDataSourceFile();
    // Asked again and again while another program holds the turn, with a
    // text that says so; false gives up the wait (RunStopped).
    using KeepWaiting = std::function<bool(const std::string& what)>;
    // At most this long a registration waits for its turn.
    static constexpr int kTurnLimitSeconds = 60;

    // Replaces any DSN of that name (letter case aside); true when there was
    // one. Raises an error whose description says what was refused or failed,
    // and what kept it waiting when a wait lasted too long; throws RunStopped
    // when a stop signal held back meanwhile is pending
    // (StopSignals::stopPending) or keepWaiting gave up, in any wait: for the
    // turn, for a file another program holds open for writing or keeps
    // changing, or for the settle after the write. `onTurn` runs once, when
    // odbc.ini has been read and before it is written: what the DSN is to
    // reach is put in place there, so nobody finds the DSN before its
    // database, and a run that stops waiting for the file leaves no database
    // without its DSN. The entry is reported only when a read of the file a
    // short while after its write still finds it; one that another program's
    // older version dropped meanwhile is written again, a few times at most.
    // The file keeps its owner and group: where a new file put in its place
    // could not, the file is written in place.
    // The error number of a write whose entry went into the file but could
    // not be read back afterwards: the entry is there unless another
    // program's write dropped it since.
    static constexpr std::int32_t kWrittenButUncheckedError = 9998;
    static bool write(const DsnEntry& entry, const KeepWaiting& keepWaiting = {},
                      const std::function<void()>& onTurn = {});
    // What write refuses, raised the same way: a name or value that would
    // break odbc.ini or that readers would not find as written, a reserved
    // name, a driver that is not installed.
    static void check(const DsnEntry& entry);
    // Raises an error when odbc.ini could not be replaced by this user.
    static void checkWritable();
    // The driver has a section in the system odbcinst.ini.
    static bool driverInstalled(const std::string& driver);
    // Why driverInstalled said no: the driver and the drivers' file looked in.
    static std::string missingDriverText(const std::string& driver);
};

}  // namespace dbcreate
