#include "common/db/ConnectionString.h"

#include "common/automation/Variant.h"
#include "common/db/Quoting.h"

namespace db {

std::string ConnectionString::quotedValue(std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos && automation::trimBlanks(value) == value)
        return std::string(value);
    return enclosedDoubling(value, '{', '}');
}

std::optional<std::string> ConnectionString::value(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = automation::trimBlanks(text.substr(at, equals - at));
        std::size_t valueStart = equals + 1;
        std::size_t valueEnd;
        std::size_t next;
        if (valueStart < text.size() && text[valueStart] == '{') {
            valueEnd = text.find('}', valueStart);
            if (valueEnd == std::string_view::npos)
                valueEnd = text.size();
            next = text.find(';', valueEnd);
            ++valueStart;
        } else {
            valueEnd = text.find(';', valueStart);
            if (valueEnd == std::string_view::npos)
                valueEnd = text.size();
            next = valueEnd;
        }
        if (automation::equalsIgnoreCase(name, key))
            return std::string(text.substr(valueStart, valueEnd - valueStart));
        if (next == std::string_view::npos)
            return std::nullopt;
        at = next + 1;
    }
    return std::nullopt;
}

std::string ConnectionString::withDefault(std::string_view text, std::string_view key, std::string_view value) {
    std::string result(text);
    if (has(text, key))
        return result;
    if (!result.empty() && result.back() != ';')
        result += ';';
    result.append(key).append("=").append(value).append(";");
    return result;
}

}  // namespace db
