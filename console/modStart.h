#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace db {
class Connection;
}

namespace console {

// The login values as the configuration and the login form hold them.
struct LoginSettings {
    std::int32_t platform = 1;
    std::string dsn;
    std::string user;
    std::string password;
    std::int32_t savepass = 0;
    std::int32_t autologin = 0;
    std::string database;
    std::string busComponent;
    std::string logDirectory;
};

// Checks the values an operator must give before a login; the first missing
// one is named in a box. Offers to create a missing log directory.
bool ValidateLoginSettings(const LoginSettings& settings);

// Sets the console-wide connection values; nothing is trimmed or checked.
void BuildConnectionString(std::int32_t platform, const std::string& dsn, const std::string& user,
                           const std::string& password, const std::string& database,
                           const std::string& busComponent, const std::string& logDirectory);
inline void BuildConnectionString(const LoginSettings& s) {
    BuildConnectionString(s.platform, s.dsn, s.user, s.password, s.database, s.busComponent, s.logDirectory);
}

// True when the configured bus component reads the ERP company whose data the
// database already holds (or the database holds none yet).
bool IsProperJeqLink(const std::shared_ptr<db::Connection>& connection);

// The "companynumber" attribute of a bus component, from the ERP directory service.
std::string readCompanyAttribute(const std::string& busComponent);
// The same with the operator's wait shown (a window naming the ERP) and Esc:
// raises what the middleware raised, ErpBusy for a busy store or Esc.
std::string readCompanyWaitingShown(const std::string& busComponent);
// Called while an ERP call's failure is the current exception: logged, and a
// box naming the ERP (critical for a busy middleware).
void tellOfAFailedErpCall(const std::string& busComponent);
// Called while a login's read of the database failing is the current
// exception: logged, and a box saying the database is busy (critical) or
// giving its words with the setting to fix.
void tellOfARefusedLoginRead(const db::Connection& connection);

// Makes `name` (already trimmed, not empty) the connection's database
// (platform 1) or schema (platform 2). A name that is no plain identifier is
// refused before it reaches the database.
void applyDatabaseOrSchema(db::Connection& connection, std::int32_t platform, const std::string& name);

// The database a login with an empty database box works on: the connection's
// default database on SQL Server forms, the user's schema on Oracle forms.
std::string defaultDatabaseOf(db::Connection& connection, std::int32_t platform, const std::string& user);

}  // namespace console
