/*
 * Gives each test its own store file in a temporary folder. Company 7 is reachable through the bus
 * component "bus-7", and the middleware finds the file through an environment variable. SetUp must
 * run before any manager is created, and TearDown undoes the variable and deletes the folder. The
 * helpers insert records for Company, create initialized managers, collect enumerations and turn
 * automation errors into their numbers.
 */
#include "tests/erp/ErpTestStore.h"

#include <cstdlib>
#include <unistd.h>

#include "common/erp/Middleware.h"
#include "common/erp/StoreLocation.h"

using automation::Variant;

void ErpTestStore::SetUp() {
    // Registers the middleware before any test calls CreateObject.
    erp::registerMiddleware();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id plus the suite and test names give concurrent processes and different tests
    // separate folders.
    m_folder = std::filesystem::temp_directory_path() /
               ("erp-test-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Clears anything left behind by an earlier run with the same folder name.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    m_path = (m_folder / "store.erp").string();
    m_store = erp::Store::create(m_path);
    m_store->addCompany(BusComponent, Company);
    // The last argument 1 overwrites a value set by an earlier test.
    setenv(erp::StoreLocation::EnvironmentVariable, m_path.c_str(), 1);
}

void ErpTestStore::TearDown() {
    unsetenv(erp::StoreLocation::EnvironmentVariable);
    // Releases the store before its folder is removed.
    m_store.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::filesystem::remove_all(m_folder, ignored);
}

void ErpTestStore::insert(std::string_view entityName, const erp::FieldList& fields, std::int64_t utc) {
    const erp::Entity& target = entity(entityName);
    m_store->insert(target, Company, erp::Store::makeRecord(target, fields), utc);
}

automation::ObjectPtr ErpTestStore::manager(std::string_view progId) {
    auto object = automation::CreateObject(progId);
    automation::Args args{Variant(BusComponent)};
    // Initialize with the bus component ties the manager to Company.
    object->callWith("Initialize", args);
    return object;
}

std::vector<std::string> ErpTestStore::drain(const Variant& enumeration,
                                             const std::function<std::string(automation::Object&)>& read) {
    std::vector<std::string> values;
    if (enumeration.isNothing())
        return values;
    const auto elements = enumeration.toObject();
    while (elements->call("hasMoreElements").toBool())
        values.push_back(read(*elements->call("nextElement").toObject()));
    return values;
}

// Returns 0 when the action throws nothing. Exceptions other than automation::Error pass through.
int errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const automation::Error& error) {
        return error.number();
    }
    return 0;
}

// Returns width copies of 0x7f. For example, maxKey(3) is three such bytes, which sorts at or
// above any text of up to three bytes that are all below 0x7f.
std::string maxKey(int width) {
    return std::string(static_cast<size_t>(width), '\x7f');
}
