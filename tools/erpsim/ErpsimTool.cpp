/*
 * Implements a command-line tool that creates, fills, changes, shows and sets up failures in an
 * erp::Store file. run() hands the arguments to parse(), which fills the command, the store path
 * and the options, and then calls the command's method. Each command first lists the options it
 * accepts through requireOnly, then reads values through option, requiredOption and number. A
 * usage error exits with 2 and prints the usage text, while any other error exits with 1. Normal
 * output goes to m_out and errors to m_err.
 */
#include "tools/erpsim/ErpsimTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/automation/Error.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/FieldCodec.h"
#include "common/erp/Store.h"
#include "tools/erpsim/MemberNames.h"

namespace erpsim {

namespace {

// Options that take no value.
bool isFlag(const std::string& name) {
    // Every other option takes the next argument as its value.
    return name == "--clear";
}

}  // namespace

int ErpsimTool::run(const std::vector<std::string>& arguments) {
    // Help is recognised only as the sole argument; anywhere else "--help" is treated as an
    // option.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        printUsage(m_out);
        return 0;
    }
    try {
        // parse() has already refused unknown commands, so exactly one branch below runs.
        parse(arguments);
        if (m_command == "create")
            create();
        else if (m_command == "add-company")
            addCompany();
        else if (m_command == "change")
            change();
        else if (m_command == "show")
            show();
        else if (m_command == "fault")
            fault();
        return 0;
    } catch (const UsageError& error) {
        m_err << "erpsim: " << error.message << "\n";
        printUsage(m_err);
        return 2;
    } catch (const automation::Error& error) {
        m_err << "erpsim: " << error.description() << "\n";
        return 1;
    } catch (const std::exception& error) {
        m_err << "erpsim: " << error.what() << "\n";
        return 1;
    }
}

void ErpsimTool::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError{"no command given"};
    m_command = arguments[0];
    if (m_command != "create" && m_command != "add-company" && m_command != "change" && m_command != "show" &&
        m_command != "fault")
        throw UsageError{"unknown command '" + m_command + "'"};
    // The store path is always the second argument and must not look like an option.
    if (arguments.size() < 2 || arguments[1].starts_with("--"))
        throw UsageError{m_command + ": the store file is missing"};
    m_store = arguments[1];
    for (size_t i = 2; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (!name.starts_with("--"))
            throw UsageError{"unexpected argument '" + name + "'"};
        if (isFlag(name)) {
            // A flag is stored with an empty value; callers test whether it is present, not what
            // it holds.
            m_options[name] = "";
            continue;
        }
        if (i + 1 >= arguments.size())
            throw UsageError{name + " needs a value"};
        // Options land in a map, so a repeated option keeps its last value: "--rows 5 --rows 7"
        // gives "7".
        m_options[name] = arguments[++i];
    }
}

// Rejects any given option that is not allowed; required options are checked separately, where
// they are read.
void ErpsimTool::requireOnly(std::initializer_list<const char*> allowed) const {
    for (const auto& [name, value] : m_options) {
        bool known = false;
        for (const char* candidate : allowed)
            known = known || name == candidate;
        if (!known)
            throw UsageError{m_command + ": unknown option " + name};
    }
}

std::optional<std::string> ErpsimTool::option(const std::string& name) const {
    const auto it = m_options.find(name);
    return it == m_options.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string ErpsimTool::requiredOption(const std::string& name) const {
    if (auto value = option(name))
        return *value;
    throw UsageError{m_command + ": " + name + " is required"};
}

// Reads an option as a whole number in [low, high]; the fallback is used only when the option is
// absent and is not range-checked.
std::int64_t ErpsimTool::number(const std::string& name, std::int64_t low, std::int64_t high,
                                std::optional<std::int64_t> fallback) const {
    const auto text = option(name);
    if (!text) {
        if (fallback)
            return *fallback;
        throw UsageError{m_command + ": " + name + " is required"};
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must parse, so "12x", "" and "+5" are refused, as is a value that overflows
    // int64 (from_chars reports it as out of range).
    if (ec != std::errc() || end != text->data() + text->size() || text->empty())
        throw UsageError{name + ": not a whole number: '" + *text + "'"};
    // E.g. "--company 40000" fails with "--company: 40000 is outside 0 to 32767".
    if (value < low || value > high)
        throw UsageError{name + ": " + *text + " is outside " + std::to_string(low) + " to " + std::to_string(high)};
    return value;
}

ErpsimTool::NewCompany ErpsimTool::newCompany() const {
    requireOnly({"--bus-component", "--company", "--rows", "--seed"});
    NewCompany wanted;
    wanted.busComponent = requiredOption("--bus-component");
    if (wanted.busComponent.empty())
        throw UsageError{"--bus-component must not be empty"};
    // The range keeps the company within the bounds of int32, and the row count within the bounds
    // of int.
    wanted.company = static_cast<std::int32_t>(number("--company", 0, 32767));
    wanted.rows = static_cast<int>(number("--rows", 0, 1'000'000));
    // Without --seed the seed is 1, so the same options give the same demo data.
    wanted.seed = static_cast<std::uint64_t>(number("--seed", 0, INT64_MAX, 1));
    return wanted;
}

void ErpsimTool::reportCompany(const NewCompany& added, std::chrono::steady_clock::time_point started) const {
    // The elapsed time is given in seconds as a fraction, measured from just after the options
    // were checked.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    m_out << "Store " << m_store << ": company " << added.company << " (bus component " << added.busComponent
          << "), about " << added.rows << " records per entity, in " << seconds << " s\n";
}

void ErpsimTool::create() {
    const NewCompany wanted = newCompany();
    const auto started = std::chrono::steady_clock::now();
    // The file is claimed before the try, so an existing file that makes the claim fail is never
    // removed below.
    claimNewStoreFile();
    try {
        const auto store = erp::Store::create(m_store);
        store->addCompany(wanted.busComponent, wanted.company);
        erp::DemoData(wanted.seed).populate(*store, wanted.company, wanted.rows);
    } catch (...) {
        // The store this command began holds nothing worth keeping.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(m_store + suffix);
        throw;
    }
    reportCompany(wanted, started);
}

// A second company beside those the store holds: its data is written in one
// transaction with its entry, so a refusal or a failure leaves the store as
// it was. A bus component or company number the store holds already is
// refused, since two entries would make one company's data ambiguous.
void ErpsimTool::addCompany() {
    // Options are checked before the store is opened, so a usage error leaves the store untouched.
    const NewCompany wanted = newCompany();
    const auto started = std::chrono::steady_clock::now();
    const auto store = erp::Store::open(m_store);
    for (const auto& [busComponent, company] : store->companies()) {
        // Either match refuses the company, even when the other field differs.
        if (busComponent == wanted.busComponent || company == wanted.company)
            throw automation::Error(1, "erpsim",
                                    "the store " + m_store + " holds company " + std::to_string(company) +
                                        " (bus component " + busComponent + ") already; add-company adds a company "
                                        "it does not hold: choose another --company and --bus-component (nothing "
                                        "was written)");
    }
    erp::Store::Transaction transaction(*store);
    store->addCompany(wanted.busComponent, wanted.company);
    erp::DemoData(wanted.seed).populate(*store, wanted.company, wanted.rows);
    transaction.commit();
    reportCompany(wanted, started);
}

void ErpsimTool::change() {
    requireOnly({"--entity", "--company", "--inserts", "--updates", "--deletes", "--seed"});
    const int inserts = static_cast<int>(number("--inserts", 0, 10'000'000, 0));
    const int updates = static_cast<int>(number("--updates", 0, 10'000'000, 0));
    const int deletes = static_cast<int>(number("--deletes", 0, 10'000'000, 0));
    // The default seed comes from the wall clock, masked so it is never negative.
    const auto seed = static_cast<std::uint64_t>(
        number("--seed", 0, INT64_MAX, std::chrono::system_clock::now().time_since_epoch().count() & INT64_MAX));
    const auto store = erp::Store::open(m_store);
    const auto& catalog = erp::EntityCatalog::instance();
    std::vector<const erp::Entity*> entities;
    if (const auto name = option("--entity"))
        entities.push_back(&catalog.require(*name));
    else
        for (const erp::Entity& entity : catalog.entities())
            entities.push_back(&entity);
    const auto companies = store->companies();
    if (companies.empty())
        throw std::runtime_error("the store has no company");
    // Without --company the first company the store lists is changed.
    const auto company = static_cast<std::int32_t>(number("--company", 0, 32767, companies.front().second));

    erp::DemoData data(seed);
    // One timestamp serves every entity of this run.
    const std::int64_t now = erp::Store::nowUtc();
    for (const erp::Entity* entity : entities) {
        // Prints a line of counts for each entity, in the order the entities were chosen.
        const erp::ChangeCounts counts = data.change(*store, *entity, company, inserts, updates, deletes, now);
        m_out << entity->name() << ": " << counts.inserted << " inserted, " << counts.updated << " updated, "
              << counts.deleted << " deleted\n";
    }
}

void ErpsimTool::show() {
    requireOnly({"--entity", "--company"});
    const auto store = erp::Store::open(m_store);
    std::optional<std::int32_t> company;
    // An absent --company leaves company empty, and that empty value is passed on unchanged to the
    // store.
    if (option("--company"))
        company = static_cast<std::int32_t>(number("--company", 0, 32767));
    if (const auto name = option("--entity")) {
        const erp::Entity& entity = erp::EntityCatalog::instance().require(*name);
        // With --entity the output is a tab-separated table: a header of "company" and the field
        // codes, then one row per record with its owning company and each value formatted for
        // display.
        m_out << "company";
        for (const erp::FieldDescriptor& field : entity.fields())
            m_out << '\t' << field.code;
        m_out << '\n';
        store->forEachRecord(entity, company, [&](std::int32_t owner, const erp::Values& record) {
            m_out << owner;
            for (int i = 0; i < entity.fieldCount(); ++i)
                m_out << '\t' << erp::FieldCodec::display(entity.field(i).type, record[static_cast<size_t>(i)]);
            m_out << '\n';
        });
        return;
    }
    // Without --entity the output is a summary: the companies, a record count per entity, the
    // audit row count and the configured faults.
    m_out << "Store " << m_store << "\n";
    for (const auto& [busComponent, number] : store->companies())
        m_out << "company " << number << "\tbus component " << busComponent << "\n";
    for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
        m_out << entity.name() << '\t' << store->count(entity, company) << "\n";
    m_out << "audit rows\t" << store->auditCount() << "\n";
    for (const erp::Fault& fault : store->faults()) {
        m_out << "fault\t" << fault.member << " call " << fault.call;
        // A fault with no answer raises its number and description; one with an answer gives that
        // answer.
        if (fault.answer.empty())
            m_out << " raises " << fault.number << " \"" << fault.description << "\"\n";
        else
            m_out << " answers " << fault.answer << "\n";
    }
}

// The file is made exclusively, so that neither an existing store nor a
// file of another program is ever written into, even when one appears
// between a check and the write.
void ErpsimTool::claimNewStoreFile() const {
    // O_EXCL makes open fail with EEXIST when the path exists; the empty file left behind is what
    // Store::create then opens.
    const int fd = ::open(m_store.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // errno is saved before any other call can change it.
    const int error = errno;
    if (error == EEXIST)
        throw automation::Error(1, "erpsim",
                                "the store " + m_store +
                                    " exists already; create makes a new store only: remove the file or name "
                                    "another one, or add a company to it with erpsim add-company (nothing was "
                                    "written)");
    throw automation::Error(1, "erpsim", "the store " + m_store + " cannot be opened: " + std::strerror(error));
}

void ErpsimTool::fault() {
    requireOnly({"--clear", "--member", "--call", "--number", "--description", "--answer"});
    // The member name is checked before the store is opened, so a bad name writes nothing.
    if (const auto member = option("--member"); member && !isMiddlewareMember(*member))
        throw UsageError{"--member: '" + *member +
                         "' is no member of the simulated middleware (a listing such as List, a getter such as "
                         "getCode, Initialize, nextElement ...)"};
    const auto store = erp::Store::open(m_store);
    if (option("--clear")) {
        // --clear must stand alone; any other option with it is a usage error.
        if (m_options.size() > 1)
            throw UsageError{"fault --clear takes no other option"};
        store->clearFaults();
        m_out << "Faults cleared\n";
        return;
    }
    erp::Fault fault;
    fault.member = requiredOption("--member");
    // The call number counts from 1 and defaults to the first call.
    fault.call = number("--call", 1, INT64_MAX, 1);
    fault.answer = option("--answer").value_or("");
    // The answer is either empty or one of the three words the usage text names.
    if (!fault.answer.empty() && fault.answer != "empty" && fault.answer != "nothing" && fault.answer != "unbounded")
        throw UsageError{"--answer: '" + fault.answer + "' is not one of empty, nothing, unbounded"};
    // --number is required only for a raising fault; with an answer it defaults to 0.
    fault.number = static_cast<std::int32_t>(
        number("--number", INT32_MIN, INT32_MAX, fault.answer.empty() ? std::nullopt : std::optional<std::int64_t>(0)));
    // The default description names the member, e.g. "Simulated failure of List".
    fault.description = option("--description").value_or("Simulated failure of " + fault.member);
    store->addFault(fault);
    if (fault.answer.empty())
        m_out << "Call " << fault.call << " of " << fault.member << " will raise " << fault.number << "\n";
    else
        m_out << "Call " << fault.call << " of " << fault.member << " will answer " << fault.answer << "\n";
}

void ErpsimTool::printUsage(std::ostream& stream) const {
    stream << "usage:\n"
              "  erpsim --help\n"
              "  erpsim create STORE --bus-component TEXT --company N --rows N [--seed N]\n"
              "  erpsim add-company STORE --bus-component TEXT --company N --rows N [--seed N]\n"
              "  erpsim change STORE [--entity NAME] [--company N] [--inserts N] [--updates N] [--deletes N] "
              "[--seed N]\n"
              "  erpsim show STORE [--entity NAME] [--company N]\n"
              "  erpsim fault STORE --member NAME [--call N] --number N [--description TEXT]\n"
              "  erpsim fault STORE --member List [--call N] --answer empty|nothing|unbounded\n"
              "  erpsim fault STORE --clear\n"
              "add-company adds a company (its bus component and data) to an existing store.\n"
              "Fendrow and Ostrel find the store through the environment variable ERP_BRIDGE_STORE,\n"
              "else through the line store=STORE of erpbridge.ini beside them.\n";
}

}  // namespace erpsim
