#pragma once

#include <string>
#include <string_view>

namespace dbcreate {

// Where a psql script's conditional blocks (\if, \elif, \else, \endif) do not
// pair up: psql would run the run's own closing commands inside the script's
// open block, commit, and only then report the script's fault. Found as psql
// finds meta-commands: a backslash outside quotes, quoted identifiers, dollar
// quotes and comments, and not in the data that follows COPY ... FROM STDIN.
// Empty when they pair up; otherwise what is wrong, with its line.
std::string unbalancedConditionals(std::string_view script);

}  // namespace dbcreate
