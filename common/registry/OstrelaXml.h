#pragma once

namespace registry {

// The text of Ostrela.xml, built into the library so exporter and proxy read
// the same signatures without a file beside the program.
extern const char* const kOstrelaXml;

}  // namespace registry
