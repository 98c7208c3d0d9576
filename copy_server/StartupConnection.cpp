/*
 * Holds at most one start-up connection in a process-wide slot keyed by its connection string.
 * Open_Database_Connection takes it for the job in place of opening another. Keeping a new one
 * destroys any connection still held.
 */
#include "copy_server/StartupConnection.h"

#include "common/db/Connection.h"

namespace fendrow {

namespace {

struct StartupConnection {
    std::string connString;
    std::unique_ptr<db::Connection> connection;
};
StartupConnection g_startupConnection;

}  // namespace

void keepStartupConnection(const std::string& ConnString, std::unique_ptr<db::Connection> connection) {
    g_startupConnection = {ConnString, std::move(connection)};
}

std::unique_ptr<db::Connection> takeStartupConnection(const std::string& ConnString) {
    if (!g_startupConnection.connection || g_startupConnection.connString != ConnString)
        return nullptr;
    // Emptied so the slot matches no later request.
    g_startupConnection.connString.clear();
    return std::move(g_startupConnection.connection);
}

void dropStartupConnection() {
    g_startupConnection.connection.reset();
    g_startupConnection.connString.clear();
}

}  // namespace fendrow
