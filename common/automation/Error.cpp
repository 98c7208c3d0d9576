/*
 * Builds the system's Error exceptions and turns any caught exception into one, so a handler reads
 * a number, a source and a description whatever was thrown.
 */
#include "common/automation/Error.h"

namespace automation {

// what() joins the parts: number 6, source "Decimal" and text "Overflow" read "Decimal: Overflow
// (6)".
Error::Error(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(source + ": " + description + " (" + std::to_string(number) + ")"),
      m_number(number),
      m_source(std::move(source)),
      m_description(std::move(description)) {}

void raise(std::int32_t number, std::string source, std::string description) {
    throw Error(number, std::move(source), std::move(description));
}

void raiseAgainPlus100(const Error& caught, std::string source, std::string description) {
    throw Error(caught.number() + 100, std::move(source), std::move(description));
}

Error currentError(std::exception_ptr exception) {
    try {
        if (exception)
            std::rethrow_exception(exception);
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        return Error(ErrorNumber::Automation, "Automation", other.what());
    } catch (...) {
        return Error(ErrorNumber::Automation, "Automation", "Unknown error");
    }
    // Reached only for an empty pointer, which gives an Error numbered 0 with empty source and
    // text.
    return Error(0, "", "");
}

}  // namespace automation
