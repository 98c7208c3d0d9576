#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

// A fresh store in a temporary folder, configured for the middleware of this
// process, with the bus component "bus-7" of company 7.
class ErpTestStore : public ::testing::Test {
protected:
    static constexpr std::int32_t Company = 7;
    static constexpr const char* BusComponent = "bus-7";

    void SetUp() override;
    void TearDown() override;

    const erp::Entity& entity(std::string_view name) const { return erp::EntityCatalog::instance().require(name); }
    void insert(std::string_view entityName, const erp::FieldList& fields, std::int64_t utc = erp::Store::nowUtc());
    // A manager of the ProgID, initialized with the test's bus component.
    automation::ObjectPtr manager(std::string_view progId);
    // Every element of an enumeration (Nothing gives none), each read by `read`.
    std::vector<std::string> drain(const automation::Variant& enumeration,
                                   const std::function<std::string(automation::Object&)>& read);

    std::filesystem::path m_folder;
    std::string m_path;
    std::shared_ptr<erp::Store> m_store;
};

int errorNumberOf(const std::function<void()>& action);
std::string maxKey(int width);
