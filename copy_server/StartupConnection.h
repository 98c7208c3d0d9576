#pragma once

#include <memory>
#include <string>

namespace db {
class Connection;
}

namespace fendrow {

// Keeps the connection the start-up read the table list on, for the job.
void keepStartupConnection(const std::string& ConnString, std::unique_ptr<db::Connection> connection);
// The connection the start-up opened with `ConnString`, handed to the job so
// that a job opens one database session (on PostgreSQL a log-in costs a
// server process and a password exchange); nullptr when there is none.
std::unique_ptr<db::Connection> takeStartupConnection(const std::string& ConnString);
// Closes a start-up connection no job took.
void dropStartupConnection();

}  // namespace fendrow
