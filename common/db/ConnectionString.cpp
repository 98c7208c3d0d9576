#include "common/db/ConnectionString.h"

#include "common/automation/Variant.h"
#include "common/db/Quoting.h"

namespace db {

std::string ConnectionString::quotedValue(std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos && automation::trimBlanks(value) == value)
        return std::string(value);
    return enclosedDoubling(value, '{', '}');
}

namespace {

// One "KEY=value;" item of a connection string: its name, its value (in
// braces: without them, an inner "}}" read as one "}"), and where the item
// ends (after its ";", or the string's end).
struct Item {
    std::string_view name;
    std::string value;
    std::size_t end;
};

std::optional<Item> itemAt(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return std::nullopt;
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos)
        return std::nullopt;
    Item item{automation::trimBlanks(text.substr(at, equals - at)), {}, text.size()};
    std::size_t next;
    if (equals + 1 < text.size() && text[equals + 1] == '{') {
        std::size_t i = equals + 2;
        for (; i < text.size(); ++i) {
            if (text[i] == '}' && (i + 1 >= text.size() || text[i + 1] != '}'))
                break;
            if (text[i] == '}')
                ++i;
            item.value += text[i];
        }
        next = text.find(';', i);
    } else {
        next = text.find(';', equals + 1);
        item.value = text.substr(equals + 1, (next == std::string_view::npos ? text.size() : next) - equals - 1);
    }
    if (next != std::string_view::npos)
        item.end = next + 1;
    return item;
}

}  // namespace

std::optional<std::string> ConnectionString::value(std::string_view text, std::string_view key) {
    for (std::optional<Item> item = itemAt(text, 0); item; item = itemAt(text, item->end)) {
        if (automation::equalsIgnoreCase(item->name, key))
            return item->value;
    }
    return std::nullopt;
}

std::string ConnectionString::without(std::string_view text, std::initializer_list<std::string_view> keys) {
    std::string result;
    std::size_t at = 0;
    for (std::optional<Item> item = itemAt(text, 0); item; at = item->end, item = itemAt(text, item->end)) {
        bool dropped = false;
        for (const std::string_view key : keys)
            dropped = dropped || automation::equalsIgnoreCase(item->name, key);
        if (!dropped)
            result.append(text.substr(at, item->end - at));
    }
    return result;
}

std::string ConnectionString::withDefault(std::string_view text, std::string_view key, std::string_view value) {
    if (has(text, key))
        return std::string(text);
    // In front: the SQLite driver splits the string at every ";", braces or
    // not, and so loses the item after a braced value holding one (a
    // password); the front it always reads.
    return std::string(key).append("=").append(value).append(";").append(text);
}

}  // namespace db
