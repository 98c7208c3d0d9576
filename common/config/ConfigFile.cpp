/*
 * Reads a key=value configuration file into ConfigData and writes one back. Reading checks the
 * path with stat, drops a trailing CR from each line and a byte-order mark from the first line,
 * and hands each line to readLine, which unscrambles the password. Writing first builds the lines
 * in one of two orders, consoleConfigLines or selectorConfigLines. writeConfigLines then refuses
 * any value that would not read back, and configFileText joins the lines with CR LF before the
 * file is written in place or atomically.
 */
#include "common/config/ConfigFile.h"

#include <fstream>
#include <sys/stat.h>

#include "common/automation/Variant.h"
#include "common/config/PasswordScrambler.h"

namespace config {

namespace {

using automation::trimBlanks;

// Permissions given to a newly created file: read and write for its owner only, because the file
// holds the scrambled password.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPasswordKey = "password";
// 1 MiB; a larger regular file is refused before it is opened.
constexpr off_t kMaxConfigFileSize = 1 << 20;

// Lets each caller report a failure in a single return; the text is stored only when the caller
// passed a place for it.
bool fail(std::string* reason, std::string text) {
    if (reason)
        *reason = std::move(text);
    return false;
}

// A line of a file written on either line-end convention.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// Returns false only for a non-blank line with no "="; blank lines succeed without touching data.
// Blanks before "=" stay part of the key, because only the value is trimmed.
bool readLine(std::string_view line, ConfigData& data) {
    if (trimBlanks(line).empty())
        return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string key = automation::toLower(line.substr(0, equals));
    std::string value(trimBlanks(line.substr(equals + 1)));
    // An unknown key gives no field and is skipped; a repeated key overwrites the earlier value,
    // so the last line wins.
    if (std::string* target = data.find(key))
        *target = key == kPasswordKey ? DecodePWD(value) : std::move(value);
    return true;
}

bool holdsLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The reason a line would not read back as written, or "" when it would.
std::string unreadableLine(const ConfigLine& line) {
    if (holdsLineBreakOrNul(line.value))
        return "the value of '" + line.key + "' holds a line break or NUL";
    // The reader trims values, so a blank at either end of the scrambled text would be lost and
    // the password would not come back as written.
    if (line.key == kPasswordKey && trimBlanks(line.value).size() != line.value.size())
        return "the scrambled password begins or ends with a blank";
    return {};
}

// Compared exactly, unlike isOne in the getters, which rounds first: "1.4" turns the getter on but
// writes no password here.
bool savepassIsExactlyOne(const ConfigData& data) { return automation::Val(data.savepass) == 1.0; }

}  // namespace

// The six keys that selectorConfigLines writes with empty values.
bool isConsoleStateKey(std::string_view key) {
    static constexpr std::string_view kConsoleStateKeys[] = {"tablequeuetimer", "timer",        "gridcols",
                                                             "paneratio",       "currenttable", "screen"};
    for (std::string_view stateKey : kConsoleStateKeys)
        if (stateKey == key)
            return true;
    return false;
}

bool ReadConfigFile(const std::string& path, ConfigData& data, std::string* reason) {
    // An empty path means no file: the defaults are set and the read succeeds.
    if (path.empty()) {
        data.SetDefaultConfig();
        return true;
    }
    // stat follows a symbolic link, so the existence, type and size checks apply to the file it
    // names.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return fail(reason, "'" + path + "' does not exist");
    // A device or pipe could block or never end; a configuration is a small file.
    if (!S_ISREG(status.st_mode))
        return fail(reason, "'" + path + "' is not a regular file");
    if (status.st_size > kMaxConfigFileSize)
        return fail(reason, "'" + path + "' is too large for a configuration file");
    // Binary mode keeps every byte, so CR LF and LF files are handled alike by
    // withoutCarriageReturn.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail(reason, "cannot open '" + path + "'");
    std::string line;
    // Lines are numbered from 1 for the error text; a last line without a line end is still read.
    for (int number = 1; std::getline(file, line); ++number) {
        std::string_view text = withoutCarriageReturn(line);
        if (number == 1 && text.starts_with(kUtf8ByteOrderMark))
            text.remove_prefix(kUtf8ByteOrderMark.size());
        // Values from the lines before a bad line stay set in data.
        if (!readLine(text, data))
            return fail(reason, "line " + std::to_string(number) + " of '" + path + "' has no \"=\"");
    }
    // The loop also ends at a normal end of file; bad() marks only a real read error.
    if (file.bad())
        return fail(reason, "cannot read '" + path + "'");
    return true;
}

std::vector<ConfigLine> consoleConfigLines(const ConfigData& data) {
    std::vector<ConfigLine> lines;
    // One line per entry of kConfigKeys, in its order; each entry's member points to a string
    // field of ConfigData.
    for (const ConfigKey& key : kConfigKeys) {
        const std::string& value = data.*key.member;
        lines.push_back({std::string(key.name), key.name == kPasswordKey ? EncodePWD(value) : value});
    }
    return lines;
}

std::vector<ConfigLine> selectorConfigLines(const ConfigData& data) {
    std::vector<ConfigLine> lines;
    for (const ConfigKey& key : kConfigKeys) {
        // The password is not written in table order; it follows savepass instead.
        if (key.name == kPasswordKey)
            continue;
        std::string value = isConsoleStateKey(key.name) ? std::string() : data.*key.member;
        lines.push_back({std::string(key.name), std::move(value)});
        // The password line is inserted right after savepass, scrambled only when savepass is
        // exactly 1 and empty otherwise.
        if (key.name == "savepass")
            lines.push_back({std::string(kPasswordKey), savepassIsExactlyOne(data) ? EncodePWD(data.password) : ""});
    }
    return lines;
}

std::string configFileText(const std::vector<ConfigLine>& lines) {
    std::string text;
    for (const ConfigLine& line : lines)
        text += line.key + "=" + line.value + "\r\n";
    return text;
}

WriteResult writeConfigLines(const std::string& path, const std::vector<ConfigLine>& lines, SaveTarget target,
                             const std::optional<FileVersion>& expected) {
    if (path.empty())
        return {false, "no file name"};
    struct stat existing {};
    // With ExistingFile a missing file is an error and no new file is created; NewOrReplace skips
    // this check.
    if (target == SaveTarget::ExistingFile && ::stat(path.c_str(), &existing) != 0)
        return {false, "'" + path + "' does not exist"};
    // Every line is checked before anything is written, so a refused save leaves the old file
    // untouched.
    for (const ConfigLine& line : lines)
        if (std::string why = unreadableLine(line); !why.empty())
            return {false, why};
    // A file the user may write in a folder that takes no new file is
    // written in place: there is no room beside it for its successor.
    if (onlyWritableInPlace(path)) {
        // Here the expected version is compared by this function itself; a changed file is refused
        // as "changed meanwhile", with the result's third field set.
        if (expected && versionOf(path) != expected)
            return {false, "changed meanwhile", true};
        return writeFileInPlace(path, configFileText(lines));
    }
    // kOwnerOnly applies to a newly created file.
    return writeFileAtomically(path, configFileText(lines), kOwnerOnly, expected);
}

WriteResult SaveConfiguration(const std::string& path, const ConfigData& data, SaveTarget target) {
    // No expected version is passed, so the file is written whatever its current version.
    return writeConfigLines(path, consoleConfigLines(data), target);
}

}  // namespace config
