#include "copy_server/ExportFolderAdvice.h"

#include "common/db/ParametersRow.h"

#include <mutex>
#include <set>
#include <vector>

namespace fendrow {

namespace {

// A value the copy server cannot know stands in the statements as a name no
// table has: run unedited, the statement fails on both engines naming it
// ("no such column", "column ... does not exist") and changes nothing, where
// a quoted stand-in would be stored as a folder.
constexpr const char* kWebMark = "YOUR_WEB_DIRECTORY";
constexpr const char* kMasterDataMark = "YOUR_MASTER_DATA_DIRECTORY";
constexpr const char* kCompanyMark = "YOUR_COMPANY_NUMBER";
constexpr const char* kLogMark = "YOUR_LOG_FOLDER";

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

}  // namespace

// The SQL works whether the row is there or not (the table has no key, so a
// plain INSERT beside a row with blank folders would make a second row).
std::string unsetExportFoldersAdvice(std::optional<std::int64_t> company, const std::string& logFolder) {
    const std::string companyValue = company ? std::to_string(*company) : kCompanyMark;
    const std::string logValue = logFolder.empty() ? kLogMark : db::sqlLiteral(automation::Variant(logFolder));
    std::vector<std::string> marks = {kWebMark, kMasterDataMark};
    if (!company)
        marks.push_back(kCompanyMark);
    if (logFolder.empty())
        marks.push_back(kLogMark);
    return std::string("The Qel export folder is not set (tsparameters needs one row with webdirectory and "
                       "masterdatadirectory): log in once through the console's login form with Web Directory and "
                       "Master Data Directory filled on its Others tab (the auto-login does not write them), or "
                       "write them with SQL, these two statements in this order, which work whether the row is "
                       "there or not, after replacing ") +
           joinedNames(marks) + " with the " + (marks.size() == 2 ? "two folders" : "values") +
           ", a text in single quotes with any quote in it doubled (left as they are, the statements fail naming "
           "them and change nothing): INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory, "
           "logdirectory) SELECT " +
           companyValue + ", 1, " + kWebMark + ", " + kMasterDataMark + ", " + logValue +
           " WHERE NOT EXISTS (SELECT * FROM tsparameters); UPDATE tsparameters SET webdirectory = " + kWebMark +
           ", masterdatadirectory = " + kMasterDataMark +
           "; then make the folder: the two folders joined as written, then /" + companyValue +
           ". Full copies run without it; changed-only copies that meet a change fail until it is there";
}

std::string missingExportFolderAdvice(const std::string& folder) {
    return "Make the Qel export folder " + folder +
           " (the copy server never creates it), writable by the account the copies run under; it is "
           "tsparameters.webdirectory and masterdatadirectory joined as stored, then / and the company number";
}

bool firstTimeAdvised(const std::string& key) {
    static std::mutex guard;
    static std::set<std::string> given;
    const std::lock_guard<std::mutex> lock(guard);
    return given.insert(key).second;
}

}  // namespace fendrow
