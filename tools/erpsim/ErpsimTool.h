#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace erpsim {

// The erpsim command line: create, add-company, change, show and fault of an
// ERP store.
// Exit status 0 on success, 1 when the store or the data refuses the command,
// 2 for a command line that cannot be understood.
class ErpsimTool {
public:
    ErpsimTool(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    int run(const std::vector<std::string>& arguments);

private:
    struct UsageError {
        std::string message;
    };

    void parse(const std::vector<std::string>& arguments);
    void requireOnly(std::initializer_list<const char*> allowed) const;
    std::optional<std::string> option(const std::string& name) const;
    std::string requiredOption(const std::string& name) const;
    std::int64_t number(const std::string& name, std::int64_t low, std::int64_t high,
                        std::optional<std::int64_t> fallback = std::nullopt) const;

    struct NewCompany {
        std::string busComponent;
        std::int32_t company = 0;
        int rows = 0;
        std::uint64_t seed = 1;
    };
    NewCompany newCompany() const;
    void reportCompany(const NewCompany& added, std::chrono::steady_clock::time_point started) const;

    void create();
    void addCompany();
    void claimNewStoreFile() const;
    void change();
    void show();
    void fault();
    void printUsage(std::ostream& stream) const;

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_command;
    std::string m_store;
    std::map<std::string, std::string> m_options;
};

}  // namespace erpsim
