/*
 * Converts values between automation::Variant and the QVariant forms the Qt D-Bus layer sends and
 * receives. toDBus and fromDBus follow the declared signature of an argument: n, i, b, d, s, v, ai
 * and as; toDBus raises on any other, while fromDBus treats any other as a variant. For "v",
 * naturalDBus picks a wire type from the Variant's own type, and naturalVariant maps whatever
 * arrives back, unwrapping nested QDBusVariant values and QDBusArgument arrays or structures.
 * Cases without a mapping raise a type-mismatch error with "D-Bus" as source.
 */
#include "common/registry/Marshalling.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <limits>

#include "common/automation/Error.h"

namespace registry {

using automation::Variant;
using automation::VarType;

namespace {

// Every unmappable case ends here; the raise never returns, so callers need no return after it.
[[noreturn]] void unsupported(QStringView what) {
    automation::raise(automation::ErrorNumber::TypeMismatch, "D-Bus",
                      "Type mismatch: " + what.toString().toStdString() + " cannot cross the bus");
}

QString toQString(const Variant& value) { return QString::fromStdString(value.toString()); }

// The value a "v" argument carries: each Variant type travels as its nearest
// D-Bus type; dates and decimals as their text, so nothing is rounded.
QVariant naturalDBus(const Variant& value) {
    switch (value.type()) {
    // D-Bus has no empty value, so Empty travels as an empty string and arrives as a String.
    case VarType::Empty: return QString();
    case VarType::Boolean: return value.toBool();
    // Integer stays 16-bit (n) and Long 32-bit (i), so naturalVariant on the receiving side
    // restores the same Variant type.
    case VarType::Integer: return QVariant::fromValue<short>(value.toInt16());
    case VarType::Long: return value.toInt32();
    case VarType::Double: return value.toDouble();
    case VarType::Decimal:
    case VarType::Date:
    case VarType::String:
    case VarType::Null: return toQString(value);  // Null raises "Invalid use of Null"
    case VarType::Array: {
        // The list type has to be known to the D-Bus type system before it is sent; the
        // function-local static registers it on the first array.
        static const QMetaType registered = qDBusRegisterMetaType<QList<QDBusVariant>>();
        Q_UNUSED(registered);
        QList<QDBusVariant> items;
        // Each element gets its own QDBusVariant, so a mixed array crosses as "av" and nested
        // arrays recurse.
        for (const Variant& item : value.array())
            items.append(QDBusVariant(naturalDBus(item)));
        return QVariant::fromValue(items);
    }
    case VarType::Object: unsupported(u"an object");
    }
    unsupported(u"this value");
}

Variant naturalVariant(const QVariant& value);

// Arrays and structures both come back as a Variant array, each item through naturalVariant so
// nested containers recurse; any other kind, such as a map, raises.
Variant fromArgument(const QDBusArgument& argument) {
    Variant::Array items;
    switch (argument.currentType()) {
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            items.push_back(naturalVariant(argument.asVariant()));
        argument.endArray();
        return Variant(std::move(items));
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            items.push_back(naturalVariant(argument.asVariant()));
        argument.endStructure();
        return Variant(std::move(items));
    default: unsupported(u"a dictionary");
    }
}

// Example: 70000 stays a Long, while 3000000000 is outside the 32-bit range and becomes a Double.
Variant wholeNumber(qlonglong number) {
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(number));
    return Variant(static_cast<double>(number));
}

Variant naturalVariant(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Variant(value.toBool());
    // Bytes and 16-bit values become Integer; UShort may exceed 16 bits signed, so it goes through
    // wholeNumber with the wider types.
    case QMetaType::UChar:
    case QMetaType::Short: return Variant(static_cast<std::int16_t>(value.toInt()));
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return wholeNumber(value.toLongLong());
    // ULongLong goes straight to Double; values above 2^53 are rounded by the conversion.
    case QMetaType::ULongLong: return Variant(value.toDouble());
    case QMetaType::Double: return Variant(value.toDouble());
    case QMetaType::QString: return Variant(value.toString().toStdString());
    case QMetaType::QStringList: {
        Variant::Array items;
        for (const QString& text : value.toStringList())
            items.emplace_back(text.toStdString());
        return Variant(std::move(items));
    }
    default: break;
    }
    // QDBusVariant and QDBusArgument are not among the switch's built-in ids, so they are compared
    // by metatype after it.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return naturalVariant(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return fromArgument(value.value<QDBusArgument>());
    unsupported(QString::fromLatin1(value.metaType().name()));
}

template <class Item>
QList<Item> listOf(const Variant& value, Item (*convert)(const Variant&)) {
    QList<Item> items;
    for (const Variant& item : value.array())
        items.append(convert(item));
    return items;
}

}  // namespace

QVariant toDBus(const Variant& value, QStringView signature) {
    if (signature == u"n")
        return QVariant::fromValue<short>(value.toInt16());
    if (signature == u"i")
        return value.toInt32();
    if (signature == u"b")
        return value.toBool();
    if (signature == u"d")
        return value.toDouble();
    if (signature == u"s")
        return toQString(value);
    if (signature == u"v")
        return QVariant::fromValue(QDBusVariant(naturalDBus(value)));
    // Each element of the Variant's array converts by the scalar rule of i or s.
    if (signature == u"ai")
        return QVariant::fromValue(listOf<int>(value, [](const Variant& item) { return int(item.toInt32()); }));
    if (signature == u"as")
        return QVariant::fromValue(listOf<QString>(value, [](const Variant& item) { return toQString(item); }));
    unsupported(signature);
}

Variant fromDBus(const QVariant& value, QStringView signature) {
    if (signature == u"n")
        return Variant(static_cast<std::int16_t>(value.toInt()));
    if (signature == u"i")
        return Variant(static_cast<std::int32_t>(value.toInt()));
    if (signature == u"b")
        return Variant(value.toBool());
    if (signature == u"d")
        return Variant(value.toDouble());
    if (signature == u"s")
        return Variant(value.toString().toStdString());
    if (signature == u"ai") {
        Variant::Array items;
        // qdbus_cast reads the list whether it arrives already demarshalled or still as a
        // QDBusArgument.
        for (int item : qdbus_cast<QList<int>>(value))
            items.emplace_back(static_cast<std::int32_t>(item));
        return Variant(std::move(items));
    }
    if (signature == u"as") {
        Variant::Array items;
        for (const QString& item : qdbus_cast<QStringList>(value))
            items.emplace_back(item.toStdString());
        return Variant(std::move(items));
    }
    // A "v" carries its own type on the wire.
    return naturalVariant(value);
}

}  // namespace registry
