/*
 * Reads the interface XML into InterfaceDescription objects and writes one back as D-Bus
 * introspection XML. parse walks start elements in order, attaching each method to the latest
 * interface and each arg to the latest method; named parses the built-in XML once and searches it
 * by exact name. MemberDescription splits the arguments into the in and out signatures a bus call
 * needs, with an out argument named "result" kept apart as the return value.
 */
#include "common/registry/InterfaceDescription.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "common/registry/OstrelaXml.h"

namespace registry {

namespace {

// Only an out argument of this name becomes the return value; an in argument so named stays an
// ordinary parameter.
constexpr QStringView kResultName = u"result";

void addArgument(MemberDescription& member, const QXmlStreamAttributes& attributes) {
    // Only direction "out" marks an output; a missing or different direction attribute counts as
    // in.
    ArgumentDescription argument{attributes.value(QLatin1String("name")).toString(), attributes.value(QLatin1String("type")).toString(),
                                 attributes.value(QLatin1String("direction")) == u"out"};
    if (argument.isOut && argument.name == kResultName)
        member.result = argument;
    else
        member.parameters.append(argument);
}

}  // namespace

// Joins the in-parameter types in order; example: parameters (i in, s out, ai in) give "iai".
QString MemberDescription::inSignature() const {
    QString signature;
    for (const ArgumentDescription& parameter : parameters)
        if (!parameter.isOut)
            signature += parameter.signature;
    return signature;
}

// The result type leads: result "b" with an out parameter "s" gives "bs"; with neither the
// signature is empty.
QString MemberDescription::outSignature() const {
    QString signature = result ? result->signature : QString();
    for (const ArgumentDescription& parameter : parameters)
        if (parameter.isOut)
            signature += parameter.signature;
    return signature;
}

int MemberDescription::inCount() const {
    int count = 0;
    for (const ArgumentDescription& parameter : parameters)
        count += parameter.isOut ? 0 : 1;
    return count;
}

std::vector<InterfaceDescription> InterfaceDescription::parse(QStringView xml) {
    std::vector<InterfaceDescription> interfaces;
    QXmlStreamReader reader(xml.toString());
    while (!reader.atEnd()) {
        // End elements are not tracked, so nesting is inferred from document order alone.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"interface") {
            interfaces.emplace_back();
            interfaces.back().m_name = reader.attributes().value(QLatin1String("name")).toString();
        } else if (reader.name() == u"method" && !interfaces.empty()) {
            interfaces.back().m_members.append(MemberDescription{reader.attributes().value(QLatin1String("name")).toString(), {}, {}});
        } else if (reader.name() == u"arg" && !interfaces.empty() && !interfaces.back().m_members.isEmpty()) {
            addArgument(interfaces.back().m_members.back(), reader.attributes());
        }
    }
    // The reader reports atEnd once an error occurs, so the loop ends and malformed XML raises
    // here.
    if (reader.hasError())
        automation::raise(automation::ErrorNumber::Automation, "InterfaceDescription",
                          "Interface XML is not well formed: " + reader.errorString().toStdString());
    return interfaces;
}

const InterfaceDescription& InterfaceDescription::named(QStringView interfaceName) {
    // Parsed on first use and kept for the process; should parsing raise, the static stays
    // uninitialised and the next call parses again.
    static const std::vector<InterfaceDescription> all = parse(QString::fromUtf8(kOstrelaXml));
    for (const InterfaceDescription& description : all)
        if (description.name() == interfaceName)
            return description;
    automation::raise(automation::ErrorNumber::Automation, "InterfaceDescription",
                      "No interface " + interfaceName.toString().toStdString() + " in the interface XML");
}

// Linear search; when names differ only in case, the first member wins.
const MemberDescription* InterfaceDescription::findMember(std::string_view name) const {
    for (const MemberDescription& member : m_members)
        if (automation::equalsIgnoreCase(member.name.toStdString(), name))
            return &member;
    return nullptr;
}

const MemberDescription* InterfaceDescription::findExactMember(QStringView name) const {
    for (const MemberDescription& member : m_members)
        if (member.name == name)
            return &member;
    return nullptr;
}

// Example: a method with parameters (a in, b out) and a result writes arg a as in, then the
// result, then b as out.
QString InterfaceDescription::introspectionXml() const {
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartElement("interface");
    writer.writeAttribute("name", m_name);
    auto writeArgument = [&writer](const ArgumentDescription& argument) {
        writer.writeEmptyElement("arg");
        writer.writeAttribute("name", argument.name);
        writer.writeAttribute("type", argument.signature);
        writer.writeAttribute("direction", argument.isOut ? "out" : "in");
    };
    for (const MemberDescription& member : m_members) {
        writer.writeStartElement("method");
        writer.writeAttribute("name", member.name);
        // D-Bus lists inputs first; the result leads the outputs.
        for (const ArgumentDescription& parameter : member.parameters)
            if (!parameter.isOut)
                writeArgument(parameter);
        if (member.result)
            writeArgument(*member.result);
        for (const ArgumentDescription& parameter : member.parameters)
            if (parameter.isOut)
                writeArgument(parameter);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return xml;
}

}  // namespace registry
