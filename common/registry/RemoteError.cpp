/*
 * Turns an automation error into the text of a D-Bus error and back, and maps any failed reply to
 * an automation error. For example, number 13, source "a|b" and description "x|y" encode as
 * "13|a\|b|x|y". Decoding reads 13, unescapes the source up to the next bare "|", and keeps "x|y"
 * whole.
 */
#include "common/registry/RemoteError.h"

#include <QDBusError>

#include "common/registry/RegistryNames.h"

namespace registry {

namespace {

QString escapeSource(const QString& source) {
    QString escaped;
    for (QChar c : source) {
        if (c == u'\\' || c == u'|')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// These bus errors mean the callee is gone rather than that it failed; errorOfReply maps them to
// kRemoteServerUnavailable.
bool meansServerGone(const QString& errorName) {
    static const QString kGone[] = {
        QDBusError::errorString(QDBusError::ServiceUnknown), QDBusError::errorString(QDBusError::NoReply),
        QDBusError::errorString(QDBusError::Disconnected),   QDBusError::errorString(QDBusError::NoServer),
        QDBusError::errorString(QDBusError::Timeout),        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QDBusError::errorString(QDBusError::UnknownObject),
    };
    for (const QString& name : kGone)
        if (errorName == name)
            return true;
    return false;
}

}  // namespace

QString encodeError(const automation::Error& error) {
    return QString::number(error.number()) + u'|' + escapeSource(QString::fromStdString(error.source())) + u'|' +
           QString::fromStdString(error.description());
}

// Text with no number before its first "|" comes back whole as the description of an Automation
// error. A "\" at the very end is kept as it is, and with no second "|" the description is empty.
automation::Error decodeError(const QString& message) {
    const qsizetype numberEnd = message.indexOf(u'|');
    bool isNumber = false;
    const int number = numberEnd < 0 ? 0 : message.left(numberEnd).toInt(&isNumber);
    if (!isNumber)
        return automation::Error(automation::ErrorNumber::Automation, "Automation", message.toStdString());
    QString source;
    qsizetype i = numberEnd + 1;
    for (; i < message.size() && message[i] != u'|'; ++i) {
        if (message[i] == u'\\' && i + 1 < message.size())
            ++i;
        source += message[i];
    }
    return automation::Error(number, source.toStdString(), message.mid(i + 1).toStdString());
}

QDBusMessage errorReply(const QDBusMessage& call, const automation::Error& error) {
    return call.createErrorReply(QString::fromLatin1(kErrorName), encodeError(error));
}

// Errors the callee did not raise itself carry target as their source, with the D-Bus name and
// message in parentheses after the description.
automation::Error errorOfReply(const QDBusMessage& reply, const QString& target) {
    if (reply.errorName() == QLatin1String(kErrorName))
        return decodeError(reply.errorMessage());
    const std::string detail = " (" + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString() + ")";
    if (meansServerGone(reply.errorName()))
        return automation::Error(kRemoteServerUnavailable, target.toStdString(),
                                 "The remote server machine does not exist or is unavailable" + detail);
    return automation::Error(automation::ErrorNumber::Automation, target.toStdString(), "Automation error" + detail);
}

}  // namespace registry
