/*
 * Forwards late-bound calls to an object in another process over the session bus. invoke first
 * validates the name, call type and argument count against the interface description. It then
 * sends a message carrying only the input arguments and blocks until the reply or kCallTimeoutMs.
 * A non-reply becomes a thrown error; otherwise the result is unpacked and outputs are written
 * back into the caller's args.
 */
#include "common/registry/RemoteObject.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "common/registry/Marshalling.h"
#include "common/registry/RegistryNames.h"
#include "common/registry/RemoteError.h"

namespace registry {

using automation::Args;
using automation::CallType;
using automation::Variant;

RemoteObject::RemoteObject(QString service, QString path, const InterfaceDescription& interface)
    : m_service(std::move(service)), m_path(std::move(path)),
      m_interface(interface) {}

// This is the interface name's last dot-separated part, for example "clsMessHandler" for
// kMessHandlerInterface.
std::string RemoteObject::className() const {
    return m_interface.name().section(u'.', -1).toStdString();
}

Variant RemoteObject::invoke(std::string_view name, CallType type, Args& args) {
    const MemberDescription& member = memberFor(name, type, args);
    // memberFor runs before this check, so a wrong name or argument count is reported even when no
    // application exists.
    if (!QCoreApplication::instance())
        automation::raise(kRemoteServerUnavailable, className(), "No QCoreApplication: the bus cannot be reached");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(callFor(member, args), QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw errorOfReply(reply, QString::fromStdString(className()) + u'.' + member.name);
    return takeReply(reply, member, args);
}

const MemberDescription& RemoteObject::memberFor(std::string_view name, CallType type, const Args& args) const {
    const MemberDescription* member = m_interface.findMember(name);
    // The classes have methods only; reading one without arguments calls it.
    if (!member || type == CallType::PropertyPut)
        automation::raise(automation::ErrorNumber::MemberNotSupported, className(),
                          "Object doesn't support this property or method: " + std::string(name));
    // Trailing outputs may be left out; every input must be there.
    qsizetype lastInput = -1;
    // With parameters (in, out, in, out), lastInput is 2, so 3 or 4 arguments pass: 2 leaves an
    // input out and 5 is too many. A member with no inputs keeps lastInput at -1 and accepts zero
    // arguments.
    for (qsizetype k = 0; k < member->parameters.size(); ++k)
        if (!member->parameters[k].isOut)
            lastInput = k;
    const auto count = static_cast<qsizetype>(args.size());
    if (count <= lastInput || count > member->parameters.size())
        automation::raise(automation::ErrorNumber::WrongNumberOfArguments, className(),
                          "Wrong number of arguments or invalid property assignment: " + std::string(name));
    return *member;
}

QDBusMessage RemoteObject::callFor(const MemberDescription& member, const Args& args) const {
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, m_interface.name(), member.name);
    QList<QVariant> inputs;
    // memberFor guaranteed that args reaches past the last input, so args[k] is in range for every
    // input.
    for (qsizetype k = 0; k < member.parameters.size(); ++k)
        if (!member.parameters[k].isOut)
            inputs.append(toDBus(args[k], member.parameters[k].signature));
    call.setArguments(inputs);
    return call;
}

Variant RemoteObject::takeReply(const QDBusMessage& reply, const MemberDescription& member, Args& args) const {
    // The exact signature match also means outputs holds the result, if any, plus one value per
    // out parameter, so outputs[next++] stays in range.
    if (reply.signature() != member.outSignature())
        automation::raise(automation::ErrorNumber::Automation, className(),
                          "Automation error: " + member.name.toStdString() + " answered with type \"" +
                              reply.signature().toStdString() + "\"");
    const QList<QVariant> outputs = reply.arguments();
    qsizetype next = 0;
    const Variant result = member.result ? fromDBus(outputs[next++], member.result->signature) : Variant();
    for (qsizetype k = 0; k < member.parameters.size(); ++k) {
        if (!member.parameters[k].isOut)
            continue;
        const Variant value = fromDBus(outputs[next++], member.parameters[k].signature);
        // Outputs the caller left off the end are still converted, then dropped.
        if (k < static_cast<qsizetype>(args.size()))
            args[k] = value;
    }
    return result;
}

}  // namespace registry
