#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a Qel copy tells the operator once per job about an export folder it
// cannot use: what is missing and how a site sets it.
namespace fendrow {

// tsparameters has no row, or its webdirectory or masterdatadirectory is
// unset. The statements it gives carry the company and the log folder the
// copy server knows (none or "" where it does not) and mark the rest.
std::string unsetExportFoldersAdvice(std::optional<std::int64_t> company, const std::string& logFolder);
// The folder is named but does not exist.
std::string missingExportFolderAdvice(const std::string& folder);
// The number of an advice record: written to a table's log only, and only
// the first time in that log per job (clsDataCopy::LogError).
inline constexpr std::int32_t kAdviceNumber = 2099;
// True the first time this process is given the key.
bool firstTimeAdvised(const std::string& key);

}  // namespace fendrow
