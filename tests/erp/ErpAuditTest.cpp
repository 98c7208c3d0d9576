/*
 * Exercises the audit-reading path against a test store. Records are written with explicit UTC
 * change times through the ErpTestStore helpers, then read back through the audit.* automation
 * classes in the order the copy routines use them. readAudit builds a period from two
 * java.util.Date objects and adds key-range Parameters and output fields to an auditCriteria. It
 * then initializes an AuditReader with the entity's manager and a fresh record, and turns every
 * entry into an "action key description" string. The tests check which entries fall inside the
 * window, which record state each entry carries, how parameters narrow the keys, and which
 * criteria mistakes raise which ErpError numbers.
 */
#include "common/erp/ErpErrors.h"
#include "common/erp/JavaDate.h"
#include "tests/erp/ErpTestStore.h"

using automation::Args;
using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;

namespace {

// 1 June 2026 12:00:00 UTC.
constexpr std::int64_t T = 1780315200;

// A java.util.Date set field by field to the local time of a UTC instant, the
// way the copy routines build their window from a local last-update time.
ObjectPtr javaDateAt(std::int64_t utc) {
    // The instant is turned into local wall-clock parts before any setter runs, because
    // java.util.Date field setters work in local time; feeding UTC parts would shift the window by
    // the local offset whenever the zone is not UTC.
    const DateTime::Parts local = DateTime::fromUtc(DateTime::fromSeconds(utc)).parts();
    ObjectPtr date = automation::GetObject("java:java.util.Date");
    date->call("setDate", local.day);
    // java.util.Date months count from zero and years from 1900, so June 2026 becomes month 5 and
    // year 126.
    date->call("setmonth", local.month - 1);
    date->call("setYear", local.year - 1900);
    date->call("setHours", local.hour);
    date->call("setMinutes", local.minute);
    date->call("setSeconds", local.second);
    return date;
}

// One key-range restriction: a field code with inclusive from and to bounds, held as Variants so
// that text bounds, int16 and int32 bounds all fit the same struct.
struct Parameter {
    const char* field;
    Variant from, to;
};

}  // namespace

// Fixture adding the audit reader walk and a ServiceTypes update helper to the shared test store.
class ErpAudit : public ErpTestStore {
protected:
    // The audit trail as "action key description" lines, read through the
    // audit classes in the order the copy routines call them.
    std::vector<std::string> readAudit(std::int64_t fromUtc, std::int64_t toUtc, const std::vector<Parameter>& parameters,
                                       const std::string& root = "ServiceTypes",
                                       const std::vector<std::string>& outputs = {"desc"}) {
        // root picks the catalog entity; its descriptor supplies both the manager and record prog
        // ids, so the record handed to Initialize always matches the manager.
        const erp::Entity& target = entity(root);
        const ObjectPtr manager = this->manager(target.descriptor().managerProgId);
        // A record of another entity makes Initialize fail with BadArguments, as the error test
        // below shows.
        const ObjectPtr record = automation::CreateObject(target.descriptor().recordProgId);
        const ObjectPtr criteria = automation::CreateObject("audit.auditCriteria");
        const ObjectPtr period = automation::CreateObject("audit.period");
        const ObjectPtr reader = automation::CreateObject("audit.AuditReader");
        // status is a stateless helper asked once per entry which kind of change that entry
        // records.
        const ObjectPtr status = automation::CreateObject("audit.RecordStatus");
        // The period must be set on the criteria before Initialize; without it Initialize raises
        // BadArguments.
        period->call("setFrom", javaDateAt(fromUtc));
        period->call("setTo", javaDateAt(toUtc));
        criteria->call("setPeriod", period);
        // Every Parameter is created and filled first, and only then added to the criteria, in the
        // order given.
        std::vector<ObjectPtr> made;
        for (const Parameter& p : parameters) {
            made.push_back(automation::CreateObject("audit.Parameter"));
            made.back()->call("setFieldName", p.field);
            made.back()->call("setFrom", p.from);
            made.back()->call("setTo", p.to);
        }
        for (const ObjectPtr& parameter : made)
            criteria->call("addParameter", parameter);
        // Each output code names a watched field; an unknown code raises UnknownField when the
        // reader is initialized.
        for (const std::string& output : outputs)
            criteria->call("addOutputField", output);
        // Until this succeeds, hasMoreElements raises NotInitialized.
        reader->call("Initialize", manager, record, criteria);
        std::vector<std::string> lines;
        while (reader->call("hasMoreElements").toBool()) {
            const Variant entry = reader->call("nextElement");
            // getTuple yields the entry's key, and getCurrentObject turns it into the record as it
            // stands now rather than as of the change; for a deleted record it answers with the
            // last values.
            const ObjectPtr current = reader->call("getCurrentObject", entry.toObject()->call("getTuple")).toObject();
            // Deleted is tested before updated and updated before inserted, so the first flag that
            // holds decides the letter, and "?" marks an entry none of them claims.
            const char* action = status->call("isDeleted", entry).toBool()    ? "D"
                                 : status->call("isUpdated", entry).toBool()  ? "U"
                                 : status->call("isInserted", entry).toBool() ? "I"
                                                                              : "?";
            // The key joins every key field of the entity in catalog order with "/", read through
            // the field getters; a SkillsByEmployee record with emno E2, skll WELD and an empty
            // cogr gives "E2/WELD/".
            std::string key;
            for (int k : target.keyFields())
                key += (key.empty() ? "" : "/") + current->call(target.field(k).getter).toString();
            // The description is looked up on the entity, not taken from outputs; fieldByCode
            // answers a negative index when there is no desc field, so such lines end after the
            // key.
            const int description = target.fieldByCode("desc");
            lines.push_back(std::string(action) + " " + key +
                            (description >= 0 ? " " + current->call(target.field(description).getter).toString() : ""));
        }
        return lines;
    }

    // Only cstp and desc are named, so every other field of the record keeps its stored value; utc
    // becomes the audit time of the change.
    void change(const char* key, const char* description, std::int64_t utc) {
        m_store->update("ServiceTypes", Company, {{"cstp", key}, {"desc", description}}, utc);
    }
};

// Changes at T-1 and T+21 lie one second outside [T, T+20] and drop out. A window of the single
// second T+20 still holds L, and T+1 to T+9 holds no change at all.
TEST_F(ErpAudit, TheWindowIsInclusiveAtBothEndsToTheSecond) {
    // The cstp range from "" to maxKey(3) spans every ServiceTypes key used here.
    const std::vector<Parameter> all{{"cstp", "", maxKey(3)}};
    insert("ServiceTypes", {{"cstp", "B"}, {"desc", "before"}}, T - 1);
    insert("ServiceTypes", {{"cstp", "F"}, {"desc", "first"}}, T);
    insert("ServiceTypes", {{"cstp", "M"}, {"desc", "middle"}}, T + 10);
    insert("ServiceTypes", {{"cstp", "L"}, {"desc", "last"}}, T + 20);
    insert("ServiceTypes", {{"cstp", "A"}, {"desc", "after"}}, T + 21);
    EXPECT_EQ(readAudit(T, T + 20, all), (std::vector<std::string>{"I F first", "I M middle", "I L last"}));
    EXPECT_EQ(readAudit(T + 20, T + 20, all), std::vector<std::string>{"I L last"});
    EXPECT_TRUE(readAudit(T + 1, T + 9, all).empty());
}

// The two inserts at T-100 fall before the window. U's change at T+5 and D's removal at T+7 fall
// inside it, in that time order.
TEST_F(ErpAudit, EachChangeComesWithTheRecordAsItIsNow) {
    const std::vector<Parameter> all{{"cstp", "", maxKey(3)}};
    insert("ServiceTypes", {{"cstp", "U"}, {"desc", "old"}, {"proc", "P1"}}, T - 100);
    insert("ServiceTypes", {{"cstp", "D"}, {"desc", "doomed"}, {"ract", "WORK"}}, T - 100);
    change("U", "new", T + 5);
    m_store->remove("ServiceTypes", Company, {{"cstp", "D"}}, T + 7);
    // The T+5 entry is reported with desc "later", the value written at T+500, because the reader
    // fetches the current record for every entry.
    change("U", "later", T + 500);  // after the window: the record read is still the current one

    EXPECT_EQ(readAudit(T, T + 20, all), (std::vector<std::string>{"U U later", "D D doomed"}));
    // find looks the record up by its key Variant; index 2 is the position of proc, which the
    // change at T+5 did not name.
    const auto kept = m_store->find(entity("ServiceTypes"), Company, {Variant("U")});
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[2].toString(), "P1");  // fields a change does not name keep their values
}

// The key holds an apostrophe. Once removed, the record no longer shows in List, which answers
// Nothing, yet the audit entry at T+1 still reads its last desc through the getters.
TEST_F(ErpAudit, ADeletedRecordAnswersEveryGetterWithItsLastValues) {
    insert("ServiceTypes", {{"cstp", "D'X"}, {"desc", "gone"}, {"ract", "WORK"}, {"dahe", 1}}, T - 100);
    m_store->remove(entity("ServiceTypes"), Company, {Variant("D'X")}, T + 1);
    const ObjectPtr manager = this->manager("ServiceTypes.ServiceTypesManager");
    EXPECT_TRUE(manager->call("List", "", maxKey(3)).isNothing());
    EXPECT_EQ(readAudit(T, T + 1, {{"cstp", "", maxKey(3)}}), std::vector<std::string>{"D D'X gone"});
}

// Two employees times two groups, one of them empty, gives four records inserted in the same
// second T.
TEST_F(ErpAudit, ParametersRestrictTheEntriesByKeyRanges) {
    for (const char* employee : {"E1", "E2"})
        for (const char* group : {"", "G1"})
            insert("SkillsByEmployee", {{"emno", employee}, {"skll", "WELD"}, {"cogr", group}}, T);
    auto read = [&](const std::vector<Parameter>& parameters) {
        return readAudit(T, T, parameters, "SkillsByEmployee", {"emno", "skll", "cogr", "afct"});
    };
    // Ranges spanning every value of all three key fields return all four entries.
    EXPECT_EQ(read({{"emno", "", maxKey(6)}, {"skll", "", maxKey(4)}, {"cogr", "", maxKey(6)}}).size(), 4u);
    // Only emno is restricted here; keys that no parameter names stay open, so both groups of E2
    // come back.
    EXPECT_EQ(read({{"emno", "E2", "E2"}}), (std::vector<std::string>{"I E2/WELD/", "I E2/WELD/G1"}));
    // An empty-to-empty range on cogr keeps just the records whose group is empty.
    EXPECT_EQ(read({{"cogr", "", ""}}), (std::vector<std::string>{"I E1/WELD/", "I E2/WELD/"}));
    // WELD sorts after B, so no skill falls in A to B.
    EXPECT_TRUE(read({{"skll", "A", "B"}}).empty());
}

// Three of the four skills are multi-byte UTF-8 keys; WELD is the only ASCII one.
TEST_F(ErpAudit, KeysBeyondAsciiLieBelowABoundOfCodeOneTwentySeven) {
    for (const char* skill : {"\xc3\x96" "1", "\xc5\x81", "\xf0\x9f\x98\x80", "WELD"})
        insert("SkillsByEmployee", {{"emno", "E1"}, {"skll", skill}, {"cogr", ""}}, T);
    const auto read = [&](const std::vector<Parameter>& parameters) {
        return readAudit(T, T, parameters, "SkillsByEmployee", {"emno", "skll", "cogr", "afct"}).size();
    };
    EXPECT_EQ(read({{"skll", "", maxKey(4)}}), 4u);
    // A single-character maxKey bound still covers all four keys, WELD included, since each key's
    // first character ranks below it.
    EXPECT_EQ(read({{"skll", "", maxKey(1)}}), 4u);
    EXPECT_EQ(read({{"skll", "\xc3\x80", "\xc5\x81"}}), 2u);  // À to Ł
    // Only WELD lies below ZZZZ; the multi-byte keys rank above it by code point.
    EXPECT_EQ(read({{"skll", "", "ZZZZ"}}), 1u);
}

TEST_F(ErpAudit, NumericParametersReadTheirBoundsAsNumbers) {
    for (std::int32_t line : {0, 10, 9999})
        insert("ServiceOrderEngineers", {{"orno", "SO1"}, {"line", line}}, T);
    auto read = [&](const char* from, const char* to) {
        return readAudit(T, T, {{"orno", "", maxKey(9)}, {"line", from, to}}, "ServiceOrderEngineers", {"emno", "acln"});
    };
    EXPECT_EQ(read("0000", "9999"), (std::vector<std::string>{"I SO1/0", "I SO1/10", "I SO1/9999"}));
    // Read as numbers, 0001 to 0010 admits 10 but not 0; compared as text, "0" would lie below
    // "0001" as well and drop out in any case, so 10 is the telling result.
    EXPECT_EQ(read("0001", "0010"), std::vector<std::string>{"I SO1/10"});
}

// Each case lists an entity and every field its copy watches. Reading a one-second window without
// parameters must not throw, and since an unknown output raises UnknownField, this proves every
// code is known.
TEST_F(ErpAudit, EveryWatchedFieldOfTheCopiesIsKnown) {
    struct Case {
        const char* root;
        std::vector<std::string> outputs;
    } cases[] = {
        {"ServiceTypes", {"desc", "proc", "ract"}},
        {"ServiceCenters", {"cwoc", "wctp", "cmwc", "cwar", "clrt", "srtp", "srep"}},
        {"ServiceAreas", {"csar", "desc", "artp", "cmsa", "cwoc", "cwar", "trti", "dist", "ccha", "ccur", "clrt"}},
        {"Skills", {"skll", "desc", "clrt"}},
        {"SkillsByEmployee", {"emno", "skll", "cogr", "afct"}},
        {"ServiceEmployees", {"emno", "frmn", "csar", "ccar", "user", "mopd"}},
        {"ResponseTimes", {"crtc", "desc", "ccal", "rctt", "enst", "sltn"}},
        {"PriorityTimeScale", {"sltt", "desc"}},
        {"Addresses", {"cadr", "nama", "namc", "hono", "name", "pstc"}},
        {"AvailabilityType", {"ract", "dsca", "avlb", "ptmu", "hrsd"}},
        {"Configurations", {"desc", "ofbp", "cwoc", "csar", "teca", "tecb", "cusc", "czon", "dist", "trti", "ccal", "cadr"}},
        {"ServiceObjects", {"desc", "cogr", "emno", "cusc", "manu", "ccal", "cdel"}},
        {"ServiceOrders", {"ofbp", "ccfg", "cprj", "ordt", "osta", "cwoc", "csar", "emno", "blyn", "emer",
                           "ityn", "crit", "ordu", "tvdu", "pstm", "pftm", "estm", "lftm", "otim", "appo",
                           "rsrp", "ract", "tstm", "astm", "aftm", "csco", "csqu", "stbp", "lcad"}},
        {"ServiceOrderActivities", {"acln", "asta", "desc", "crac", "cstp", "cagr", "ccfg", "crob", "oseq",
                                    "ccll", "crtc", "prpr", "cupr", "obpr", "cprl", "cstn", "skla", "sklb",
                                    "sklc", "acdu", "appo", "pstm", "pftm", "estm", "lftm", "astm", "aftm"}},
        {"ServiceOrderEngineers", {"emno", "acln"}},
        {"ServiceExecutionAssignments", {"acln", "emno", "dltm", "actm", "rjtm", "pstm", "pftm", "astm", "aftm",
                                         "jctm", "ltct"}},
        {"PlannedActivities", {"ccfg", "crac", "aseq", "desc", "cagr", "cstp", "cwoc", "crob", "oseq", "esct",
                               "psct", "pfct", "lfct", "adur", "trtm", "skla", "sklb", "sklc", "orno", "acln",
                               "stat", "appo"}},
    };
    for (const Case& c : cases)
        EXPECT_NO_THROW(readAudit(T, T, {}, c.root, c.outputs)) << c.root;
}

// number turns an ErpError into the integer that errorNumberOf reports.
TEST_F(ErpAudit, MistakesInTheCriteriaRaiseErrors) {
    const auto number = [](erp::ErpError error) { return static_cast<int>(error); };
    EXPECT_EQ(errorNumberOf([&] { readAudit(T, T, {{"cstpx", "", maxKey(3)}}); }), number(erp::ErpError::UnknownField));
    // desc is a real ServiceTypes field, read for every line above, yet naming it in a parameter
    // still raises UnknownField; the parameters accepted elsewhere in this file are all key
    // fields.
    EXPECT_EQ(errorNumberOf([&] { readAudit(T, T, {{"desc", "", maxKey(3)}}); }), number(erp::ErpError::UnknownField));
    EXPECT_EQ(errorNumberOf([&] { readAudit(T, T, {}, "ServiceTypes", {"nosuch"}); }),
              number(erp::ErpError::UnknownField));

    // A fresh criteria with no period is used first, then the same criteria with a period, so each
    // failure isolates a single cause.
    const ObjectPtr manager = this->manager("ServiceTypes.ServiceTypesManager");
    const ObjectPtr criteria = automation::CreateObject("audit.auditCriteria");
    const ObjectPtr reader = automation::CreateObject("audit.AuditReader");
    EXPECT_EQ(errorNumberOf([&] { reader->call("Initialize", manager, automation::CreateObject("ServiceTypes.ServiceTypes"), criteria); }),
              number(erp::ErpError::BadArguments));  // no period
    const ObjectPtr period = automation::CreateObject("audit.period");
    period->call("setFrom", javaDateAt(T));
    period->call("setTo", javaDateAt(T));
    criteria->call("setPeriod", period);
    EXPECT_EQ(errorNumberOf([&] { reader->call("Initialize", manager, automation::CreateObject("Skills.Skills"), criteria); }),
              number(erp::ErpError::BadArguments));  // a record of another entity
    // Both Initialize calls above failed, so the reader was never initialized.
    EXPECT_EQ(errorNumberOf([&] { reader->call("hasMoreElements"); }), number(erp::ErpError::NotInitialized));
}

// Each case lists one table with a parameter for each of its key fields and the fields its copy
// watches. Text keys run from "" to a maxKey bound, and numeric keys from zero to 9999, or to
// 999999 for the int32 cver.
TEST_F(ErpAudit, TheQelTablesOfTheInstalledBaseAndTheirNeighboursWatchKnownFields) {
    // Shared bounds: maxKey bounds of several lengths for text keys, and int16 zero and 9999 for
    // numeric ones.
    const Variant max6(maxKey(6)), max8(maxKey(8)), max9(maxKey(9)), max50(maxKey(50));
    const Variant zero(std::int16_t(0)), top(std::int16_t(9999));
    struct Case {
        const char* root;
        std::vector<Parameter> parameters;
        std::vector<std::string> outputs;
    } cases[] = {
        {"Zt7qQELtscfgConfigurations", {{"ccfg", "", max8}},
         {"ccfg", "desc", "ofbp", "cwoc", "csar", "tecr", "ccnt", "cadr", "ccor", "teca", "tecb", "clrt", "czon",
          "dist", "trti", "ccha", "ccur"}},
        {"Zt7qQELtscfgObjects", {{"ccfg", "", max8}, {"crob", "", max50}, {"oseq", zero, top}},
         {"ccfg", "crob", "oseq", "desc", "loci", "cdel", "emno", "ccnt", "incc", "cser", "indt", "dldt", "cwte",
          "item", "cogr"}},
        {"Zt7qQELtccomSoldToBusinessPartners", {{"bpid", "", max9}}, {"bpid", "nama", "prst", "ccnt"}},
        {"DorvoAddresses", {{"cadr", "", max9}},
         {"cadr", "nama", "namb", "namc", "namd", "hono", "pobn", "name", "namf", "pstc", "telp", "telx", "tefx",
          "ccty", "cste"}},
        {"DorvoContacts", {{"ccnt", "", max9}},
         {"ccnt", "ctit", "init", "inse", "surn", "post", "chrn", "telp", "teld", "tefx", "clan", "info"}},
        {"Zt7qQELtsmdmServiceKits", {{"cskt", "", max6}}, {"cskt", "desc", "cwar"}},
        {"Zt7qQELtcmcsWarehouses", {{"cwar", "", max6}}, {"cwar", "dsca", "cadr"}},
        {"Zt7qQELtsmdmTasks", {{"ctsk", "", max8}}, {"ctsk", "desc", "clrt", "cpcp"}},
        {"Zt7qQELtsmdmServiceCars", {{"ccar", "", max6}}, {"ccar", "desc", "cwar"}},
        {"Zt7qQELtscfgConfigurationTopObjects",
         {{"ccfg", "", max8}, {"cver", std::int32_t(0), std::int32_t(999999)}, {"seqn", zero, top}},
         {"ccfg", "cver", "stdt", "endt", "crob", "oseq", "item", "seqn", "quan"}},
        {"Zt7qQELtscfgObjectRelations",
         {{"ccfg", "", max8}, {"crop", "", max50}, {"osqp", zero, top}, {"cver", zero, top}, {"posi", zero, top},
          {"sern", zero, top}},
         {"ccfg", "cver", "stdt", "endt", "crop", "osqp", "posi", "sern", "croc", "osqc"}},
        {"Zt7qQELtsmdmServiceCenters", {{"cwoc", "", max6}}, {"cwoc", "cwar", "clrt"}},
        {"DorvoServiceTypes", {{"cstp", "", maxKey(3)}}, {"cstp", "desc", "proc"}},
        {"DorvoPriorities", {{"prio", zero, std::int16_t(127)}}, {"prio", "dsca"}},
        {"DorvoReasons", {{"cdis", "", max6}}, {"cdis", "dsca", "rstp"}},
        {"DorvoUnits", {{"cuni", "", maxKey(3)}}, {"cuni", "dsca", "tccu"}},
        {"Zt7qQELtsspcOtherRequirementsByReferenceActivity", {{"crac", "", max8}, {"lino", zero, top}},
         {"crac", "lino", "cotp", "ccmp", "desc", "qoth", "cuni"}},
        {"DorvoCostComponents", {{"cpcp", "", max8}}, {"cpcp", "dsca", "cref"}},
        {"Zt7qQELtscfgConfigurationVersions", {{"ccfg", "", max8}, {"cver", zero, top}},
         {"ccfg", "cver", "stat", "trdt"}},
        {"Zt7qQELtsspcUnitsOfMeasurement", {{"cmqu", "", max8}}, {"cmqu", "desc", "unmq", "cuni"}},
        {"Zt7qQELtsspcMeasurementTypes", {{"cmea", "", max6}},
         {"cmea", "desc", "tren", "cimq", "cdmq", "dsvl", "ulvl", "invl", "dnvl", "llvl", "ttyp", "crac", "item",
          "craf"}},
    };
    for (const Case& c : cases)
        EXPECT_NO_THROW(readAudit(T, T, c.parameters, c.root, c.outputs)) << c.root;
}

// Three relations share every key but posi and sern. At T+1 relation 10/2 is removed, and at T+2
// relation 20/1 gains croc MOTOR.
TEST_F(ErpAudit, ARelationOfSixKeysComesBackWithEveryKey) {
    const char* root = "Zt7qQELtscfgObjectRelations";
    const auto relation = [](std::int32_t position, std::int32_t sequence) {
        return erp::FieldList{{"ccfg", "CF'1"}, {"crop", "PUMP"},      {"osqp", std::int32_t(3)},
                              {"cver", std::int32_t(2)}, {"posi", position}, {"sern", sequence}};
    };
    insert(root, relation(10, 1), T);
    insert(root, relation(10, 2), T);
    insert(root, relation(20, 1), T);
    m_store->remove(root, Company, relation(10, 2), T + 1);
    // The update must name all six keys to find the row, plus the one field that changes.
    erp::FieldList changed = relation(20, 1);
    changed.emplace_back("croc", "MOTOR");
    m_store->update(root, Company, changed, T + 2);
    const Variant max50(maxKey(50)), zero(std::int16_t(0)), top(std::int16_t(9999));
    // ccfg is pinned to CF'1 and posi to 20, so only relation 20/1 passes: its insert at T and its
    // update at T+2. The other insert and the delete drop out by posi.
    EXPECT_EQ(readAudit(T, T + 2,
                        {{"ccfg", "CF'1", "CF'1"}, {"crop", "", max50}, {"osqp", zero, top}, {"cver", zero, top},
                         {"posi", std::int16_t(20), std::int16_t(20)}, {"sern", zero, top}},
                        root, {"croc"}),
              (std::vector<std::string>{"I CF'1/PUMP/3/2/20/1", "U CF'1/PUMP/3/2/20/1"}));
    // Without parameters, the single second T+1 holds only the removal, whose key is rebuilt in
    // full from the deleted record's last values.
    EXPECT_EQ(readAudit(T + 1, T + 1, {}, root, {"croc"}), std::vector<std::string>{"D CF'1/PUMP/3/2/10/2"});
}
