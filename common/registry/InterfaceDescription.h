#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>
#include <vector>

namespace registry {

struct ArgumentDescription {
    QString name;
    QString signature;  // the D-Bus type, e.g. "i" or "ai"
    bool isOut = false;
};

struct MemberDescription {
    QString name;
    std::optional<ArgumentDescription> result;
    // The call's parameters in order, without the result: "in" ones are by
    // value, "out" ones are by-reference outputs.
    QList<ArgumentDescription> parameters;

    QString inSignature() const;
    QString outSignature() const;  // the result, then the outputs
    int inCount() const;
};

// One interface of the console's interface XML, read at run time.
class InterfaceDescription {
public:
    // The interface of that name in Ostrela.xml; raises when there is none.
    static const InterfaceDescription& named(QStringView interfaceName);
    static std::vector<InterfaceDescription> parse(QStringView xml);

    const QString& name() const { return m_name; }
    const QList<MemberDescription>& members() const { return m_members; }
    // As a late-bound caller names it: without regard to case.
    const MemberDescription* findMember(std::string_view name) const;
    // As the bus delivers it: exactly.
    const MemberDescription* findExactMember(QStringView name) const;
    // The <interface> element for an Introspect answer.
    QString introspectionXml() const;

private:
    QString m_name;
    QList<MemberDescription> m_members;
};

}  // namespace registry
