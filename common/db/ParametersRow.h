#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/Variant.h"

namespace db {

class Connection;

// The local database's tsparameters row: the ERP company of its data and
// the Qel export folders. The system keeps one; the console and the copy
// server read it through readParametersRow alone.
struct ParametersRow {
    automation::Variant comp;
    automation::Variant ldbp;
    automation::Variant webdirectory;
    automation::Variant masterdatadirectory;
    automation::Variant logdirectory;
};

// What the reading program knows of its site, to tell which of several rows
// is the site's: the company its bus component reads, and the folders it
// uses. None or blank where it does not know. Of the rows of that company,
// the site's is the one that holds every folder of these some row holds;
// where none or several do, the operator chooses.
struct SiteFacts {
    std::optional<std::int64_t> company;
    std::string webdirectory;
    std::string masterdatadirectory;
    std::string logdirectory;
};

// How the refusal's text is laid out: on one line for a log record, or with
// each row and each statement on a line of its own for a box, where the
// operator selects a statement by its line.
enum class TextLayout { OneLine, Lines };

// The number of the refusal of a tsparameters with more than one row.
inline constexpr std::int32_t kParametersRowsNumber = 2081;

// The one row; none when the table is empty. More than one row is refused
// (kParametersRowsNumber, source "tsparameters"): the table has no key, so
// which row a reader got would be the engine's choice, and a program could
// read blank folders or another company while the row the operator wrote
// waits beside it. The refusal lists the rows and the statements that keep
// the site's row as `site` tells it, or those of each row to choose from.
std::optional<ParametersRow> readParametersRow(Connection& connection, const SiteFacts& site = {},
                                               TextLayout layout = TextLayout::OneLine);

// Every row, in the engine's order.
std::vector<ParametersRow> readParametersRows(Connection& connection);

// The refusal's text for these rows (two or more).
std::string moreThanOneRowText(const std::vector<ParametersRow>& rows, const SiteFacts& site = {},
                               TextLayout layout = TextLayout::OneLine);

// A value as an SQL literal: NULL, a number as it is, a text in single
// quotes with each quote doubled.
std::string sqlLiteral(const automation::Variant& value);

}  // namespace db
