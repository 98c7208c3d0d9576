#pragma once

#include <functional>

#include "common/automation/Error.h"
#include "common/db/Dialect.h"

namespace db {
class Connection;
}

namespace console {

// Another writer (a copy holds the write lock for its whole run) kept the
// database locked for longer than the write could wait.
class DatabaseBusy : public automation::Error {
public:
    using automation::Error::Error;
};

// How long an operator's save waits for another writer's lock, in
// milliseconds: OSTREL_SAVE_LOCK_WAIT_MS, else 15 s.
int saveLockWaitMs();

// Runs `write` on a connection of its own to the console's database (of
// `engine`, the engine of the console's connection), whose
// statements wait at most `lockWaitMs` for another writer's lock, on a thread
// of its own; meanwhile this thread's event loop goes on (timers, D-Bus
// calls, painting). Returns when the write is done and raises what it raised,
// a lock that outlasted the wait as DatabaseBusy.
void writeWhileEventsGoOn(db::Engine engine, int lockWaitMs, const std::function<void(db::Connection&)>& write);

}  // namespace console
