#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace automation {

// The error object of the system: every failure carries a number, the routine
// (or component) that raised it and a text for the operator.
class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::string source, std::string description);

    std::int32_t number() const { return m_number; }
    const std::string& source() const { return m_source; }
    const std::string& description() const { return m_description; }

private:
    std::int32_t m_number;
    std::string m_source;
    std::string m_description;
};

// Numbers of the runtime's own errors that the layers raise.
namespace ErrorNumber {
inline constexpr std::int32_t InvalidProcedureCall = 5;
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t ObjectVariableNotSet = 91;
inline constexpr std::int32_t InvalidUseOfNull = 94;
inline constexpr std::int32_t ObjectRequired = 424;
inline constexpr std::int32_t CannotCreateObject = 429;
inline constexpr std::int32_t ClassNameNotFound = 432;
inline constexpr std::int32_t MemberNotSupported = 438;
inline constexpr std::int32_t WrongNumberOfArguments = 450;
inline constexpr std::int32_t Automation = 440;
}  // namespace ErrorNumber

[[noreturn]] void raise(std::int32_t number, std::string source, std::string description);

// "Log it and raise it again with number + 100": the new error keeps the caught
// number shifted by 100 and takes the catching routine's own source and text.
[[noreturn]] void raiseAgainPlus100(const Error& caught, std::string source, std::string description);

// The error behind any exception, so that a handler can treat foreign exceptions
// (bad_alloc, a library's runtime_error) like the system's own.
Error currentError(std::exception_ptr exception = std::current_exception());

}  // namespace automation
