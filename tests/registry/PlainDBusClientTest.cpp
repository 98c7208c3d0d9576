/*
 * Calls a running StandInConsole from outside with the gdbus and dbus-send command-line tools, the
 * way a client that knows only the bus interface would. gdbusCall builds the bus name from the
 * instance number and joins interface and method into one name. gdbus shapes its text arguments to
 * the introspected signature, whereas dbus-send types them itself. Each call is checked by exit
 * code, by the printed reply, and by the line the console logged, which shows the types that
 * actually arrived.
 */
#include <QProcess>
#include <gtest/gtest.h>

#include "StandInConsole.h"
#include "common/registry/InstanceRegistry.h"
#include "common/registry/RegistryNames.h"

namespace {

struct GdbusResult {
    int exitCode;
    std::string output;  // stdout, or stderr when the call failed
};

GdbusResult gdbus(const QStringList& arguments) {
    QProcess process;
    process.start("gdbus", arguments);
    // A timeout gives -1, which no case accepts, so a hung call fails with this text instead of
    // blocking the test.
    if (!process.waitForFinished(30000))
        return {-1, "gdbus did not finish"};
    // When a call fails, gdbus prints the D-Bus error on stderr, so that stream becomes the output
    // the tests check.
    const QByteArray out = process.exitCode() == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
    return {process.exitCode(), out.trimmed().toStdString()};
}

GdbusResult gdbusCall(std::int16_t instance, const char* path, const char* interface, const char* method,
                      const QStringList& arguments) {
    // Only the instance number varies the destination; object path and interface come from each
    // caller.
    return gdbus(QStringList{"call", "--session", "--dest", registry::instanceBusName(instance), "--object-path", path,
                             "--method", QString::fromLatin1(interface) + "." + method} +
                 arguments);
}

TEST(PlainDBusClient, CallsTheConsoleWithTheTypesOfTheInterfaceXml) {
    StandInConsole console;
    // Cases run in order against one console, so the last readMessageBox sees both earlier writes,
    // newest first.
    struct Case {
        const char* path;
        const char* interface;
        const char* method;
        // The plain texts that gdbus shapes to the signature: "5" becomes a 32-bit value, and "[1,
        // 2, 3]" becomes an array.
        QStringList arguments;
        // gdbus prints the reply as a tuple: a single value keeps a trailing comma, and a method
        // without outputs prints ().
        const char* output;
        // The CallLog line of the call: an output parameter shows as Empty, and a value in angle
        // brackets keeps its own type, so a date text stays String and int16 7 becomes Integer.
        const char* arrived;
    } const cases[] = {
        {registry::kExternRequestsPath, registry::kExternRequestsInterface, "CopyTable", {"5", "1"}, "(50, '')",
         "CopyTable(Long 5, Long 1, Empty)"},
        {registry::kExternRequestsPath, registry::kExternRequestsInterface, "CopyTable", {"5", "3"},
         "(0, 'Invalid value for Synchronization Method ')", "CopyTable(Long 5, Long 3, Empty)"},
        {registry::kExternRequestsPath, registry::kExternRequestsInterface, "CopySetOfTables", {"[1, 2, 3]", "[2, 2, 1]"},
         "(6, 'ids=1,2,3 methods=2,2,1')", "CopySetOfTables(Array [Long 1, Long 2, Long 3], Array [Long 2, Long 2, Long 1], Empty)"},
        {registry::kExternRequestsPath, registry::kExternRequestsInterface, "IsCopyTaskComplete", {"7"}, "(4,)",
         "IsCopyTaskComplete(Long 7)"},
        {registry::kExternRequestsPath, registry::kExternRequestsInterface, "UpdateStatusByTable", {"3", "12", "4"},
         "(true, '')", "UpdateStatusByTable(Long 3, Long 12, Long 4, Empty)"},
        {registry::kMessHandlerPath, registry::kMessHandlerInterface, "UpdateSyncStatus", {"5", "3"}, "()",
         "UpdateSyncStatus(Long 5, Integer 3)"},
        {registry::kMessHandlerPath, registry::kMessHandlerInterface, "writeToMessageBox",
         {"<'2026-12-14 10:30:00'>", "Started"}, "()", "writeToMessageBox(String 2026-12-14 10:30:00, String Started)"},
        {registry::kMessHandlerPath, registry::kMessHandlerInterface, "writeToMessageBox", {"<int16 7>", "x"}, "()",
         "writeToMessageBox(Integer 7, String x)"},
        {registry::kMessHandlerPath, registry::kMessHandlerInterface, "readMessageBox", {},
         "('(7) x\\r\\n(2026-12-14 10:30:00) Started\\r\\n',)", "readMessageBox()"},
    };
    // The console keeps logging across cases, so calls().back() is the line of the call just made.
    for (const Case& c : cases) {
        const GdbusResult result = gdbusCall(console.number(), c.path, c.interface, c.method, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.method << ": " << result.output;
        EXPECT_EQ(result.output, c.output) << c.method;
        EXPECT_EQ(console.calls().back(), c.arrived) << c.method;
    }
}

TEST(PlainDBusClient, SeesTheConsolesErrorAsNumberSourceAndDescription) {
    StandInConsole console;
    // The tab splits the second argument into source and description, and the handler raises error
    // 100 with them.
    const GdbusResult result = gdbusCall(console.number(), registry::kMessHandlerPath, registry::kMessHandlerInterface,
                                         "WriteToAlertBox", {"<100>", "TriggerDataCopyJob\tFailed"});
    EXPECT_NE(result.exitCode, 0);
    // The error name in the reply carries number, source and description joined by bars, so a
    // client without the automation layer can still split them.
    EXPECT_NE(result.output.find("GDBus.Error:org.ostrela.Error: 100|TriggerDataCopyJob|Failed"), std::string::npos)
        << result.output;
}

TEST(PlainDBusClient, ArgumentsOfTheWrongTypeAreRefused) {
    // dbus-send types its arguments itself, without asking the interface.
    StandInConsole console;
    QProcess process;
    // string:five does not match the method's signature, so the call is refused with InvalidArgs
    // and the console logs nothing.
    process.start("dbus-send", {"--session", "--print-reply", "--dest=" + registry::instanceBusName(console.number()),
                                registry::kMessHandlerPath, "org.ostrela.clsMessHandler.UpdateSyncStatus",
                                "string:five", "int16:3"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_TRUE(console.calls().empty());
}

TEST(PlainDBusClient, IntrospectionShowsBothClassesWithTheirArguments) {
    StandInConsole console;
    // Both objects live under the same bus name and differ only by object path.
    const QStringList destination{"introspect", "--session", "--dest", registry::instanceBusName(console.number()),
                                  "--object-path"};
    const GdbusResult messHandler = gdbus(destination + QStringList{registry::kMessHandlerPath});
    // Parameter names and D-Bus type letters come from the interface description: i marks a 32-bit
    // input and s the string output.
    EXPECT_NE(messHandler.output.find("UpdateSyncStatus(in  i iTableID,\n"), std::string::npos) << messHandler.output;
    const GdbusResult requests = gdbus(destination + QStringList{registry::kExternRequestsPath});
    EXPECT_NE(requests.output.find("CopyTable(in  i i_table_id,"), std::string::npos) << requests.output;
    EXPECT_NE(requests.output.find("out s o_err_mess"), std::string::npos) << requests.output;
}

}  // namespace
