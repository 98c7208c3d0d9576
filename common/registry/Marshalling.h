#pragma once

#include <QStringView>
#include <QVariant>

#include "common/automation/Variant.h"

namespace registry {

// A Variant as the D-Bus value of the given type signature, converted the way
// a late-bound call converts an argument (CInt for "n", CStr for "s", ...).
// Raises "Type mismatch" (13), "Overflow" (6) or "Invalid use of Null" (94)
// when the value does not fit.
QVariant toDBus(const automation::Variant& value, QStringView signature);

// A received D-Bus value of the given type signature as a Variant: "n" gives an
// Integer, "i" a Long, arrays an Array; a "v" keeps the type it carries.
automation::Variant fromDBus(const QVariant& value, QStringView signature);

}  // namespace registry
