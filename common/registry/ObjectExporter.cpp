/*
 * Answers D-Bus method calls for one late-bound object. handleMessage decides which calls belong
 * to the described interface and sends the reply. serve builds that reply: it checks the call's
 * signature, converts its arguments, invokes the object, and packs either the result and
 * by-reference outputs or the raised error.
 */
#include "common/registry/ObjectExporter.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include "common/registry/Marshalling.h"
#include "common/registry/RemoteError.h"

namespace registry {

using automation::Args;
using automation::Variant;

ObjectExporter::ObjectExporter(automation::ObjectPtr object, const InterfaceDescription& interface, QObject* parent)
    : QDBusVirtualObject(parent), m_object(std::move(object)), m_interface(interface) {}

QString ObjectExporter::introspect(const QString&) const {
    return m_interface.introspectionXml();
}

// Returning false leaves the message to Qt; returning true means it was consumed, even when no
// reply goes out. A call with no interface is matched by member name alone.
bool ObjectExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const bool isOurInterface = message.interface() == m_interface.name();
    // Introspect, Peer and Properties calls are left to Qt's own handling.
    if (!isOurInterface && !message.interface().isEmpty())
        return false;
    const MemberDescription* member = m_interface.findExactMember(message.member());
    if (!member && !isOurInterface)
        return false;
    QDBusMessage reply = member ? serve(message, *member)
                                : message.createErrorReply(QDBusError::UnknownMethod,
                                                           "No method " + message.member() + " in " + m_interface.name());
    if (message.isReplyRequired())
        connection.send(reply);
    return true;
}

QDBusMessage ObjectExporter::serve(const QDBusMessage& call, const MemberDescription& member) {
    if (call.signature() != member.inSignature())
        return call.createErrorReply(QDBusError::InvalidArgs, member.name + " takes arguments of type \"" +
                                                                  member.inSignature() + "\", not \"" +
                                                                  call.signature() + "\"");
    struct ActiveCall {
        int& count;
        explicit ActiveCall(int& c) : count(c) { ++count; }
        ~ActiveCall() { --count; }
    } active(m_activeCalls);
    const automation::ObjectPtr object = m_object;
    try {
        const QList<QVariant> inputs = call.arguments();
        Args args;
        qsizetype next = 0;
        for (const ArgumentDescription& parameter : member.parameters)
            args.push_back(parameter.isOut ? Variant() : fromDBus(inputs[next++], parameter.signature));

        const Variant result = object->invoke(member.name.toStdString(), automation::CallType::Method, args);

        QList<QVariant> outputs;
        if (member.result)
            outputs.append(toDBus(result, member.result->signature));
        // Reply order is the result first, then out parameters in declaration order, read back
        // from args after invoke wrote them.
        for (qsizetype k = 0; k < member.parameters.size(); ++k)
            if (member.parameters[k].isOut)
                outputs.append(toDBus(args[k], member.parameters[k].signature));
        return call.createReply(outputs);
    } catch (...) {
        return errorReply(call, automation::currentError());
    }
}

}  // namespace registry
