#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// Every extended attribute of the file, by name (a POSIX ACL is the one named
// "system.posix_acl_access").
std::map<std::string, std::string> extendedAttributes(const std::filesystem::path& file);
void setAttribute(const std::filesystem::path& file, const std::string& name, const std::string& value);
// Adds ACL entries as setfacl -m takes them ("u:nobody:r").
void setAcl(const std::filesystem::path& file, const std::string& entries);

}  // namespace testsupport
