#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "common/automation/Variant.h"

// The one rule for the texts of the Qel export: which characters a file may
// hold, and how they are written so that a parser gives them back as they are.
namespace qel {

// XMLEscape: & ' " < > as entities, the ampersand first.
std::string XMLEscape(std::string_view text);
// The one rule for every text the export writes: what is not valid UTF-8,
// and characters XML cannot hold (control characters other than tab, line
// feed and carriage return, U+FFFE, U+FFFF), become "?"; `replaced` says so.
std::string xmlCharacters(std::string_view text, bool* replaced = nullptr);
// The text of a value in an export element: "" for Null, dates and numbers in
// their usual text form, through xmlCharacters.
std::string exportText(const automation::Variant& value, bool* replaced = nullptr);

// `text` escaped for an element's text or an attribute value. Carriage
// returns, and tabs and line feeds in attributes, go as character
// references: a parser would turn them into line feeds and blanks.
void appendEscaped(std::string& out, std::string_view text, bool attribute);
// The characters a parser would not give back as they are, as references.
std::string withReferences(std::string text, bool attribute);
// A value as an attribute's text: the one rule, escaped, with references.
std::string attributeText(const automation::Variant& value, bool* replaced);
// A record element as the file holds it: attributes in double quotes, an
// element without children closed at once, every text through the one rule.
void printElement(pugi::xml_node node, std::string& out);

}  // namespace qel
