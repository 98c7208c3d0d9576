#include "copy_server/ExportFolderAdvice.h"

#include <mutex>
#include <set>

namespace fendrow {

// The SQL works whether the row is there or not (the table has no key, so a
// plain INSERT beside a row with blank folders would make a second row).
std::string unsetExportFoldersAdvice() {
    return "The Qel export folder is not set (tsparameters needs one row with webdirectory and "
           "masterdatadirectory): log in once through the console's login form with Web Directory and Master "
           "Data Directory filled on its Others tab (the auto-login does not write them), or write them with SQL, "
           "these two statements in this order, which work whether the row is there or not: INSERT INTO "
           "tsparameters (comp, ldbp, webdirectory, masterdatadirectory, logdirectory) SELECT <company>, 1, "
           "'<web directory>', '<master data directory>', '<log folder>' WHERE NOT EXISTS (SELECT * FROM "
           "tsparameters); UPDATE tsparameters SET webdirectory = '<web directory>', masterdatadirectory = "
           "'<master data directory>'; then make the folder <web directory><master data directory>/<company>. "
           "Full copies run without it; changed-only copies that meet a change fail until it is there";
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
