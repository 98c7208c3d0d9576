#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db_create/DbCreateRequest.h"
#include "db_create/SystemDsnWriter.h"
#include "db_create/ToolRunner.h"

namespace dbcreate {

// What one engine does for a run: reach the server, find or create the
// database, give the command that runs a script in it, and describe the DSN
// that reaches it. One object per run; it remembers the database it found or
// made, so the script and the DSN use the name the server has.
class DatabaseEngine {
public:
    static constexpr const char* kDsnDescription = "..to connect to VUX Database";

    virtual ~DatabaseEngine() = default;
    static std::unique_ptr<DatabaseEngine> forRequest(const DbCreateRequest& request);

    virtual void connect() = 0;
    // The existing database whose name matches the request's, upper-cased and
    // trimmed of blanks on both sides, as the server spells it; the first one
    // in the server's order.
    virtual std::optional<std::string> findDatabase() = 0;
    virtual void createDatabase() = 0;
    virtual void disconnect() = 0;
    virtual ToolCommand scriptCommand(const std::string& scriptPath) const = 0;
    virtual DsnEntry dsnEntry() const = 0;

protected:
    static bool sameDatabaseName(const std::string& existing, const std::string& wanted);
};

}  // namespace dbcreate
