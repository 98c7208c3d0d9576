/*
 * Both SetDefaultConfig and find walk kConfigKeys, reaching each field through its row's member
 * pointer.
 */
#include "common/config/ConfigData.h"

namespace config {

void ConfigData::SetDefaultConfig() {
    for (const ConfigKey& key : kConfigKeys)
        this->*key.member = std::string(key.defaultValue);
}

const std::string* ConfigData::find(std::string_view key) const {
    for (const ConfigKey& known : kConfigKeys)
        if (known.name == key)
            return &(this->*known.member);
    return nullptr;
}

std::string* ConfigData::find(std::string_view key) {
    // Reuses the const lookup; the const_cast holds because this object is non-const.
    return const_cast<std::string*>(static_cast<const ConfigData*>(this)->find(key));
}

}  // namespace config
