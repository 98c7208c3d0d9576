#pragma once

#include <functional>
#include <string>

#include "common/config/ConfigUpdate.h"

namespace db {
class Connection;
}

namespace console {

// Loads and shows the main window. Returns false when the window unloaded
// itself during its load (`failure` then says why); throws when loading raised.
using MainWindowLoader = std::function<bool(std::string& failure)>;

// The login form's OK without the form: connect, fix the database or schema,
// check the values and the ERP company, record the parameters row, save the
// configuration and open the main window. False leaves the operator on the
// login form (every failure has shown its box).
bool LoginWithFormValues(const config::LoginFormValues& form, const MainWindowLoader& loadMainWindow);

// Writes the parameters row: the company and the three directories when the
// table is empty, else the two export directories. Values are bound. It waits
// for another writer as the operator's saves do, on a connection of its own to
// the database `connection` reaches; a failure shows its box, goes to the
// error log and raises 100 "Save Parameters failed".
void SaveParameters(db::Connection& connection);

enum class AutoLoginResult { MainWindowOpen, NotLoggedIn, MainWindowFailed };

// Logs in with the configuration in use when its `autologin` is 1.
AutoLoginResult DoAutoLogin(const MainWindowLoader& loadMainWindow);

}  // namespace console
