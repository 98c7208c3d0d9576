#pragma once

#include <cstdint>
#include <string>

#include "common/automation/Object.h"
#include "console/ConsoleBoxes.h"

namespace console {

class Tables;

// The console's status sink: copy servers call it by name, through the
// instance registry, to report their jobs.
class clsMessHandler final : public automation::Object {
public:
    clsMessHandler(ConsoleBoxes& boxes, Tables& tables);
    ~clsMessHandler() override;

    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "clsMessHandler"; }

    void writeToMessageBox(const automation::Variant& iTime, const std::string& iMessage);
    void cleanMessageBox();
    std::string readMessageBox() const;
    void writeMessBoxToLog();
    void UpdateSyncStatus(std::int32_t iTableID, std::int16_t iStatus);
    void WriteToAlertBox(const automation::Variant& iTime, const std::string& iMessage);
    void cleanAlertBox();
    std::string readAlertBox() const;
    void writeAlertBoxtoLog();

    // Number of live instances in this process.
    static std::int32_t txtRefCount();

private:
    void writeLine(ConsoleBoxes::Box box, const automation::Variant& iTime, const std::string& iMessage);
    static void writeHistory(ConsoleBoxes::Box box, const std::string& text);

    ConsoleBoxes& m_boxes;
    Tables& m_tables;
};

inline constexpr const char* kMessHandlerProgId = "Ostrela.clsmesshandler";

}  // namespace console
