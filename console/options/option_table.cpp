// The console twin's options: each one's row, and the actions that take
// its value in and write it back.
#include "command_line.h"

#include "baseline_file.h"
#include "cpu_list.h"
#include "exit_status.h"
#include "html_report.h"
#include "json_report.h"
#include "markdown_report.h"
#include "mechanisms.h"
#include "metrics_report.h"
#include "option_markup.h"
#include "plot_svg.h"
#include "request_list.h"
#include "units.h"
#include "utf8.h"
#include "whole_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <type_traits>

namespace {

// Milliseconds as "0.5" or "1": at most four decimals, the 100 ns units of
// the Windows timer.
bool ParseResolution(const std::string& value, std::uint32_t& hundredNs)
{
    // Without a point, find gives npos and substr takes the whole text as the milliseconds. "0.5"
    // splits into "0" and "5"; ".5" is accepted with an empty whole part, while "", "." and "1."
    // are refused.
    const std::size_t point = value.find('.');
    const std::string whole = value.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || fraction.size() > 4 ||
        (point != std::string::npos && fraction.empty())) {
        return false;
    }
    // Pads on the right, because these are decimals: "5" becomes "5000" units of 100 ns (0.5 ms),
    // and "05" becomes "0500".
    fraction.resize(4, '0');
    std::uint64_t wholeMs = 0;
    std::uint64_t parts = 0;
    // The whole part may be at most 1000000 / 10000 = 100 ms. An empty one is not parsed and
    // leaves wholeMs at 0.
    if ((!whole.empty() && !ParseWhole(whole, 6, 0, MaxResolution100ns / 10000, wholeMs)) ||
        !ParseWhole(fraction, 4, 0, 9999, parts)) {
        return false;
    }
    const std::uint64_t total = wholeMs * 10000 + parts;
    // The sum needs its own check, since each part can pass alone: "100.0001" gives 100 * 10000 +
    // 1 = 1000001, one unit above the limit. "0" and "0.0" pass the parts too and are refused here
    // as zero.
    if (total == 0 || total > MaxResolution100ns) {
        return false;
    }
    // The total is at most 1000000 here, so the narrowing loses nothing. The caller's value is
    // written only on success.
    hundredNs = static_cast<std::uint32_t>(total);
    return true;
}

// Accepts digits only, so a sign or a space is refused, while leading zeros count as digits:
// "0010" is 10. The result is stored only once it has passed the range check.
bool ParseRuns(const std::string& value, int& runs)
{
    // The length is limited before the digits are added up, so the number stays at or below 9999
    // and the int cannot overflow.
    if (value.empty() || value.size() > 4) {
        return false;
    }
    int number = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        number = number * 10 + (digit - '0');
    }
    // Four digits still allow 0 and 1001 to 9999, which this refuses.
    if (number < MinRuns || number > MaxRuns) {
        return false;
    }
    runs = number;
    return true;
}

// Each option's action, as its row holds it: how its value is taken in and
// how the parsed value is written back.

void GiveText(const ConsoleOption& option, const std::string& value, std::vector<std::string>& arguments)
{
    // Name and value go out as one argument joined by "=", so that a value that starts with a
    // dash, such as the "-" of --samples, cannot be taken for an option of its own when the line
    // is parsed again.
    arguments.push_back(std::string("--") + option.name + "=" + value);
}

// The field and the value it takes are template arguments, so each flag gets a plain function of
// its own whose pointer fits in OptionAction. Nothing has to be looked up by the option's id.
template <bool Arguments::*Field, bool Value>
bool TakeFlag(const ConsoleOption&, const std::string&, Arguments& parsed, std::string&)
{
    // The value is not always true: --no-histogram stores false into histogram, whose default is
    // true. Giving a flag twice has the same effect as giving it once.
    parsed.*Field = Value;
    return true;
}

// The counterpart of TakeFlag, with the same two template arguments. Flag passes both functions
// one pair, so that a flag is written back by the very value that taking it in would store.
template <bool Arguments::*Field, bool Value>
void GiveFlag(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    // This works because the field's default is the opposite of Value. A flag whose field started
    // out at Value would be written back, and so count as given, on every command line.
    if (parsed.*Field == Value) {
        arguments.push_back(std::string("--") + option.name);
    }
}

// An option without a value: it sets its field.
template <bool Arguments::*Field, bool Value = true>
constexpr OptionAction Flag{TakeFlag<Field, Value>, GiveFlag<Field, Value>};

// A file option's value: a name, never empty.
bool NamesAFile(const ConsoleOption& option, const std::string& value, std::string& problem)
{
    // An empty name arrives from "--baseline=" as well as from an empty argument. It has to be
    // refused because GiveFile reads an empty path as "not given", so that the option would be
    // lost without a word.
    if (value.empty()) {
        problem = std::string("option '--") + option.name + "' needs a file name";
        return false;
    }
    return true;
}

// The rows of output files share OptionId::Output, so the path is kept under the option's name,
// the one thing that tells them apart. Given twice, the later path replaces the earlier one.
bool TakeOutput(const ConsoleOption& option, const std::string& value, Arguments& parsed, std::string& problem)
{
    if (!NamesAFile(option, value, problem)) {
        return false;
    }
    parsed.outputs[option.name] = value;
    return true;
}

// Looks the row's own name up in the map that TakeOutput fills. An output that was not asked for
// has no entry there and writes nothing, which is also how it counts as not given.
void GiveOutput(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    if (const auto given = parsed.outputs.find(option.name); given != parsed.outputs.end()) {
        GiveText(option, given->second, arguments);
    }
}

// An output file's option: the path kept under its name.
constexpr OptionAction OutputPath{TakeOutput, GiveOutput};

// Serves the options whose path has a field of its own, --baseline and --replay. A second use
// replaces the first path, and a refused value leaves the field as it was.
template <std::string Arguments::*Path>
bool TakeFile(const ConsoleOption& option, const std::string& value, Arguments& parsed, std::string& problem)
{
    if (!NamesAFile(option, value, problem)) {
        return false;
    }
    parsed.*Path = value;
    return true;
}

// The empty string stands for "none" in these fields. That is unambiguous only because TakeFile
// refuses an empty name.
template <std::string Arguments::*Path>
void GiveFile(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    if (!(parsed.*Path).empty()) {
        GiveText(option, parsed.*Path, arguments);
    }
}

// A file the program reads.
template <std::string Arguments::*Path>
constexpr OptionAction File{TakeFile<Path>, GiveFile<Path>};

// How a plain value is read and written, and what an invalid one is told
// as: "invalid <invalid> '<value>' <accepted>", or with the reader's why
// (if any) where there is no `accepted`.
template <typename T>
struct ValueKind {
    // Returns false for text it does not take. It may have changed `value` by then, so a caller
    // must not use the value after a failure. `why` is optional: most readers leave it empty and
    // rely on `accepted`.
    bool (*read)(const std::string& text, T& value, std::string& why);
    // Must produce text that `read` turns back into an equal value, since the command line written
    // back has to parse to the same arguments. The spelling may differ from what the user typed:
    // "10%" comes back as "10.00%".
    std::string (*write)(const T& value);
    // What the value is called in the message, as in "invalid phase 'x' (back-to-back or random)".
    const char* invalid;
    // Set to nullptr where a fixed hint would not do; TakeValue then shows the reader's reason, if
    // it gave one.
    const char* accepted; // with limits as WithLimits fills them
};

// Gives the type a reader has to fill for a field. A field that is not optional is read as its own
// type.
template <typename T>
struct Unwrapped {
    using type = T;
};
// For an optional field it is the type inside, so that a kind such as ValueKind<std::uint32_t> can
// serve std::optional<std::uint32_t> without knowing that the option may be absent.
template <typename T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};

// Field is a pointer to the member and Kind a reference to one of the ValueKind constants. Such a
// reference can be a template argument only for an object with static storage, so the kinds have
// to stay at namespace scope.
template <auto Field, const auto& Kind>
bool TakeValue(const ConsoleOption&, const std::string& value, Arguments& parsed, std::string& problem)
{
    // Reads into a fresh local, because some readers change their result before they fail:
    // ReadMechanisms adds names until it meets an empty one. Starting empty also means that a
    // second --mechanism or --sleeps replaces the first list instead of adding to it.
    typename Unwrapped<std::remove_cvref_t<decltype(parsed.*Field)>>::type read{};
    std::string why;
    // The message ends in one of three ways: with the accepted values, with the reader's reason,
    // or with nothing more. "--runs 0" gives "invalid number of runs '0' (from 1 to 1000)". Both
    // the value and the reason can hold what the user typed, so both are escaped.
    if (!Kind.read(value, read, why)) {
        problem = "invalid " + std::string(Kind.invalid) + " " + QuotedArgument(value) +
            (Kind.accepted != nullptr ? " " + WithLimits(Kind.accepted)
                    : why.empty()     ? std::string()
                                      : ": " + EscapeText(why));
        return false;
    }
    // For an optional field this assignment is also what marks the option as given.
    parsed.*Field = std::move(read);
    return true;
}

// Written back where it is not the default.
template <auto Field, const auto& Kind>
void GiveValue(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    // Refers to the field as declared, so for an optional it is the optional itself and not the
    // value inside.
    const auto& field = parsed.*Field;
    // Compares with the field of a fresh Arguments, so the defaults are stated only in that
    // struct. "--runs=1" therefore leaves no trace, while "--cpu=0" is written back: its default
    // is an empty optional, which differs from one that holds 0.
    if (field == Arguments{}.*Field) {
        return;
    }
    // Only the optional fields have a value() member, which picks the branch at compile time. The
    // dereference is valid because an empty optional equals its default and has returned above.
    if constexpr (requires { field.value(); }) {
        GiveText(option, Kind.write(*field), arguments);
    } else {
        GiveText(option, Kind.write(field), arguments);
    }
}

// An option whose value is one field of the arguments, as its kind reads
// and writes it.
template <auto Field, const auto& Kind>
constexpr OptionAction Plain{TakeValue<Field, Kind>, GiveValue<Field, Kind>};

// Fits ParseRuns to the signature that ValueKind wants. The reason is left unset, as the range in
// RunsValue already tells the user what is accepted.
bool ReadRuns(const std::string& text, int& runs, std::string&)
{
    return ParseRuns(text, runs);
}

// One writer for the kinds that are plain whole numbers; the type is spelled out where a kind
// names it, because the pointer in ValueKind is typed.
template <typename T>
std::string WholeText(const T& value)
{
    return std::to_string(value);
}

// The limits are written as placeholders and filled in only when TakeValue builds a message, so
// the text follows MinRuns and MaxRuns if they change.
constexpr ValueKind<int> RunsValue{ReadRuns, WholeText<int>, "number of runs", "(from {MinRuns} to {MaxRuns})"};

// Passes on the parser's own reason. A list can be wrong in more ways than one fixed hint could
// cover, so SleepsValue has no `accepted` text and TakeValue shows this reason instead.
bool ReadSleeps(const std::string& text, std::vector<SleepRequest>& requests, std::string& why)
{
    return ParseSleepRequests(text, requests, why);
}

// Used only for a list that was given: an empty one equals the default and GiveValue returns
// before it gets here.
std::string SleepsText(const std::vector<SleepRequest>& requests)
{
    return SleepRequestsText(requests);
}

// The option's own name stands in for a description, so a message reads "invalid --sleeps
// '<value>'", followed by a colon and the reason.
constexpr ValueKind<std::vector<SleepRequest>> SleepsValue{ReadSleeps, SleepsText, "--sleeps", nullptr};

// Fills a plain integer although durationNs is optional; TakeValue unwraps the type before the
// call and sets the optional afterwards.
bool ReadDuration(const std::string& text, std::int64_t& duration, std::string&)
{
    return ParseDurationText(text, duration);
}

// Whole seconds, minutes or hours: whole seconds in any case.
std::string DurationText(const std::int64_t& duration)
{
    // The division drops nothing, because the value was read as whole seconds or a multiple of
    // them. "10m" is written back as "600s", which reads as the same number of nanoseconds.
    return std::to_string(duration / NanosecondsPerSecond) + "s";
}

// States the limits in words rather than as placeholders, so this text has to be changed by hand
// if the range that ParseDurationText accepts changes.
constexpr ValueKind<std::int64_t> DurationValue{ReadDuration, DurationText, "duration",
    "(whole seconds, minutes or hours, such as 90s, 10m or 24h; at most a week)"};

// "10%", "2.5": a percentage with at most two decimals, as a fraction.
bool ReadRegression(const std::string& text, double& fraction, std::string&)
{
    // Takes off one percent sign at the end, so "10" and "10%" mean the same. The rest is split at
    // the point as in ParseResolution.
    const std::string number = !text.empty() && text.back() == '%' ? text.substr(0, text.size() - 1) : text;
    const std::size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string decimals = point == std::string::npos ? "" : number.substr(point + 1);
    std::uint64_t wholePart = 0;
    std::uint64_t hundredths = 0;
    std::string digits = decimals;
    // "2.5" means 50 hundredths and not 5, hence the zero added on the right. Text with more than
    // two decimals is cut short here, but the check below looks at the uncut decimals and refuses
    // it.
    digits.resize(2, '0');
    // The whole part is required here, so ".5" is refused and "0.5" taken. The last two tests are
    // on the sum: "0.00" gives 0, and "1000.01" gives 100001, just above the 100000 that stands
    // for 1000%.
    if (whole.empty() || decimals.size() > 2 || (point != std::string::npos && decimals.empty()) ||
        !ParseWhole(whole, 4, 0, 1000, wholePart) || !ParseWhole(digits, 2, 0, 99, hundredths) ||
        wholePart * 100 + hundredths == 0 || wholePart * 100 + hundredths > 100000) {
        return false;
    }
    // The percentage is held as a whole number of hundredths until this one division, so equal
    // values give the same double: "2.5" and "2.50%" both make 250 / 10000 = 0.025. The comparison
    // with the default and the round trip depend on that.
    fraction = static_cast<double>(wholePart * 100 + hundredths) / 10000.0;
    return true;
}

// Hundredths of a percent, as the option reads them.
std::string RegressionText(const double& fraction)
{
    // Rounds rather than truncates, since the product can come out slightly below the whole number
    // it stands for. 0.025 gives 250, written as "2.50%", and reading that makes the same double
    // again.
    const long hundredths = std::lround(fraction * 10000);
    char text[32];
    // The two-digit padding keeps a zero after the point: 205 hundredths must become "2.05%", not
    // "2.5%".
    std::snprintf(text, sizeof text, "%ld.%02ld%%", hundredths / 100, hundredths % 100);
    return text;
}

// The bounds named here are those that ReadRegression enforces with its own numbers, so the two
// have to be changed together.
constexpr ValueKind<double> RegressionValue{
    ReadRegression, RegressionText, "regression", "(a percentage above 0, at most 1000, such as 10%)"};

// Only splits the text. Names are neither compared with the platform's mechanisms nor checked for
// duplicates here, so a list that passes can still hold an unknown or repeated name.
bool ReadMechanisms(const std::string& text, std::vector<std::string>& names, std::string&)
{
    // The loop also runs when start equals the size. That is what refuses an empty list and a
    // comma at the end: after "sleep," start is 6, the size, and the name found there is empty.
    for (std::size_t start = 0; start <= text.size();) {
        // With no further comma find gives npos, and the minimum makes the last name end where the
        // text does.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = text.substr(start, comma - start);
        if (name.empty()) {
            return false;
        }
        names.push_back(name);
        // After the last name this is one past the size, which ends the loop.
        start = comma + 1;
    }
    return true;
}

// Joins the names in the order given, with a comma before each but the first. Reading the result
// splits it into the same names, since a name taken from a list cannot hold a comma.
std::string MechanismsText(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// There is no `accepted` text and the reader sets no reason, so a message ends after the quoted
// value: "invalid mechanism list 'sleep,'".
constexpr ValueKind<std::vector<std::string>> MechanismsValue{
    ReadMechanisms, MechanismsText, "mechanism list", nullptr};

// The result is set before the text is known to be valid, and is false for unknown text as well as
// for "back-to-back". Only the return value tells these apart.
bool ReadPhase(const std::string& text, bool& random, std::string&)
{
    random = text == "random";
    return text == "back-to-back" || text == "random";
}

// Has a name for both values, though GiveValue asks only for "random": back-to-back is the default
// and is not written back.
std::string PhaseText(const bool& random)
{
    return random ? "random" : "back-to-back";
}

// The two words here repeat the ones that ReadPhase and PhaseText compare and write; a new phase
// has to be added in all three.
constexpr ValueKind<bool> PhaseValue{ReadPhase, PhaseText, "phase", "(back-to-back or random)"};

// Gives ParseResolution the shape of a reader. The number is in units of 100 ns, although the
// option and its message speak of milliseconds.
bool ReadResolution(const std::string& text, std::uint32_t& hundredNs, std::string&)
{
    return ParseResolution(text, hundredNs);
}

std::string ResolutionText(const std::uint32_t& hundredNs)
{
    char text[32];
    // Four digits after the point stand for the 100 ns units: 5000 becomes "0.5000" and 10005
    // becomes "1.0005". Without the padding the latter would be "1.5". ParseResolution takes
    // exactly up to four decimals, so the text reads back to the same number.
    std::snprintf(text, sizeof text, "%u.%04u", hundredNs / 10000, hundredNs % 10000);
    return text;
}

// The hint shows the unit and an example but not the range, so a value that is too large gets the
// same message as one that is not a number.
constexpr ValueKind<std::uint32_t> ResolutionValue{
    ReadResolution, ResolutionText, "resolution", "(milliseconds, such as 0.5)"};

// A whole number from Least to Most, of at most Digits digits.
template <typename T, std::size_t Digits, std::uint64_t Least, std::uint64_t Most>
bool ReadWhole(const std::string& text, T& value, std::string&)
{
    // Parsed in 64 bits and checked against the range first, then narrowed to T. The cast itself
    // checks nothing, so whoever names a new Most has to choose one that fits in T.
    std::uint64_t whole = 0;
    if (!ParseWhole(text, Digits, Least, Most, whole)) {
        return false;
    }
    value = static_cast<T>(whole);
    return true;
}

// Ten digits are needed because the largest slack, 1000000000, has ten. Zero is refused, as the
// least value is 1.
constexpr ValueKind<std::uint64_t> SlackValue{ReadWhole<std::uint64_t, 10, 1, MaxSlackNs>, WholeText<std::uint64_t>,
    "timer slack", "(nanoseconds, from 1 to {MaxSlackNs})"};

// CPU 0 is a valid choice, which is why the field is an optional: a plain number could not tell
// "--cpu 0" from no --cpu at all.
constexpr ValueKind<std::uint32_t> CpuValue{
    ReadWhole<std::uint32_t, 4, 0, MaxCpu>, WholeText<std::uint32_t>, "CPU", "(a number from 0 to {MaxCpu})"};

// --priority's values, in the order of Priority.
constexpr const char* PriorityNames[] = {"normal", "high", "realtime"};

// Names match only when written exactly as in the table above, so "High" is refused. On failure
// the priority is left alone.
bool ReadPriority(const std::string& text, Priority& priority, std::string&)
{
    for (std::size_t index = 0; index < std::size(PriorityNames); ++index) {
        if (text == PriorityNames[index]) {
            // The position in PriorityNames becomes the enumerator, so the names and the
            // enumeration must be kept in the same order: "high" is at index 1 and becomes the
            // enumerator with the value 1.
            priority = static_cast<Priority>(index);
            return true;
        }
    }
    return false;
}

// The reverse of ReadPriority, by the same order. There is no range check, so a priority added to
// the enumeration needs its name in PriorityNames before it can be written.
std::string PriorityText(const Priority& priority)
{
    return PriorityNames[static_cast<std::size_t>(priority)];
}

// The default, normal, is accepted but not written back, so "--priority normal" leaves the same
// arguments as leaving the option out.
constexpr ValueKind<Priority> PriorityValue{ReadPriority, PriorityText, "priority", "(normal, high or realtime)"};

// "all" is stored as LoadAll, which is 0. The smallest count that can be typed is 1, so "--load 0"
// is refused and can never be mistaken for "all".
bool ReadLoad(const std::string& text, std::uint32_t& threads, std::string& why)
{
    if (text == "all") {
        threads = LoadAll;
        return true;
    }
    // Four digits are enough for the largest count, 1024.
    return ReadWhole<std::uint32_t, 4, 1, MaxLoadThreads>(text, threads, why);
}

// LoadAll must be turned back into the word: written as "0" it would be refused when the line is
// parsed again.
std::string LoadText(const std::uint32_t& threads)
{
    return threads == LoadAll ? std::string("all") : std::to_string(threads);
}

// Since the field is an optional, LoadAll inside it still differs from the default, and
// "--load=all" is written back.
constexpr ValueKind<std::uint32_t> LoadValue{
    ReadLoad, LoadText, "load", "(a number of threads from 1 to {MaxLoadThreads}, or all)"};

// Each condition adds to those given before it, and is written back as one
// option of its own.
bool TakeConditions(const ConsoleOption&, const std::string& value, Arguments& parsed, std::string& problem)
{
    // Hands over the list in the arguments itself instead of a fresh one, which is what lets a
    // second --fail-if add to the first. The options read through TakeValue replace their earlier
    // value instead.
    if (!ParseConditions(value, parsed.conditions, problem)) {
        // The problem can quote what the user typed, so it is escaped before it is shown.
        // EscapeText keeps it whole, where EscapeArgument would shorten a long one.
        problem = EscapeText(problem);
        return false;
    }
    return true;
}

void GiveConditions(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    // "--fail-if" with two conditions in one value comes back as two options. Parsing these adds
    // the conditions in the same order, so the list ends up equal to the first.
    for (const Condition& condition : parsed.conditions) {
        GiveText(option, ConditionText(condition), arguments);
    }
}

// A CPU list (cpu_list.h), or all the program may use: two fields.
bool TakeCpus(const ConsoleOption&, const std::string& value, Arguments& parsed, std::string& problem)
{
    // Clears the list so that only one of the two fields is in use. After "--cpus 0,1 --cpus all"
    // the earlier CPUs are gone, as the last use counts.
    if (value == "all") {
        parsed.cpus.clear();
        parsed.allCpus = true;
        return true;
    }
    // Parsed into a local list, so that a refused value leaves the CPUs given before it in place.
    std::vector<std::uint32_t> cpus;
    if (!ParseCpuList(value, MaxCpu, cpus)) {
        // This text is built here and does not pass through WithLimits, so the limit is put in
        // from MaxCpu directly.
        problem = "invalid CPU list " + QuotedArgument(value) + " (CPUs from 0 to " + std::to_string(MaxCpu) +
            " and ranges, as in 0,2-5 or 0-14:2, or all)";
        return false;
    }
    parsed.cpus = std::move(cpus);
    // Undoes an earlier "--cpus all"; otherwise GiveCpus, which looks at this flag first, would
    // write "all" in place of the list.
    parsed.allCpus = false;
    return true;
}

void GiveCpus(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments)
{
    // Two fields make up this option, so GiveValue, which compares a single one, cannot serve it.
    // With neither set the option was not given and nothing is written.
    if (parsed.allCpus || !parsed.cpus.empty()) {
        GiveText(option, parsed.allCpus ? std::string("all") : CpuListText(parsed.cpus), arguments);
    }
}

// The row order is the order of the help and of the options written back. A rule belongs in the
// row its message names first: --raise with --slack reads "--raise and --slack both set the timer
// slack; give one". Rows that end early leave `measures` false and their rules at None. Output
// rows share one id, so their names must differ. Among them only --samples is marked as measuring,
// because a replay can still write the others. The renderers are lambdas without captures, as they
// have to convert to plain function pointers.
constexpr ConsoleOption OptionTable[] = {
    {OptionId::Raise, "raise", '\0', nullptr, nullptr, OptionPlatform::Both,
        "ask for the finest timer resolution during each run\n"
        "(on Linux: the thread's timer slack set to 1 ns)",
        "Ask for the finest timer resolution for the length of the run, as the check\n"
        "box of the window does.\n"
        "On Linux this sets the thread's timer slack to 1~ns and restores the\n"
        "earlier slack afterwards.\n"
        "With\n"
        "**--slack**\n"
        "or\n"
        "**--resolution**,\n"
        "which set the same thing for the whole measurement, it is a usage error.",
        nullptr, Flag<&Arguments::raise>, {}, true,
        {{RuleKind::Both, OptionId::Slack, {}, "set the timer slack"},
            {RuleKind::Both, OptionId::Resolution, {}, "ask for a timer interval"}}},
    {OptionId::Runs, "runs", '\0', "N", "2", OptionPlatform::Both,
        "make N runs back to back ({MinRuns} to {MaxRuns}), then a summary\n"
        "of each row's median, minimum and maximum",
        "Make\n"
        "*N*\n"
        "runs back to back ({MinRuns} to {MaxRuns}).\n"
        "After the runs' lines comes a summary with each row's median, minimum and\n"
        "maximum average.",
        nullptr, Plain<&Arguments::runs, RunsValue>, {}, true},
    {OptionId::Sleeps, "sleeps", '\0', "LIST", "0.5:2000,2.67:1000", OptionPlatform::Both,
        "your own rows instead of the three: REQUEST_MS:COUNT,\n"
        "such as 2.67:1000,16.67:120 (each sleep is timed;\n"
        "Windows' Sleep takes whole ms, its waitable timers\n"
        "100 ns steps)",
        "Sleep these rows instead of the test run's three:\n"
        "*REQUEST_MS:COUNT*\n"
        "pairs separated by commas, each request in milliseconds above 0 and at most\n"
        "{LongestRequestMs}, to six decimals, each count from 1 to {MostRequestSleeps}; a request listed\n"
        "twice or more than {MostRequests} rows is a usage error.\n"
        "A row of up to {KeptSleepsPerRow} sleeps keeps each one, and more than {MostKeptSleeps} kept over\n"
        "all rows, runs and mechanisms is a usage error too; a longer row keeps a\n"
        "tally of log-linear buckets instead, so that memory stays flat however long\n"
        "it runs: its count, extremes, mean, standard deviation, early sleeps,\n"
        "lateness summed and the metrics' buckets stay exact, its percentiles are\n"
        "within 0.5~µs or 0.05~%, whichever is coarser, each bar of its histogram\n"
        "may gain or lose one bucket's sleeps at each edge, and the report says which\n"
        "rows were tallied.\n"
        "Every sleep is timed as with\n"
        "**--detail**,\n"
        "whose tables are shown; the six lines are the test run's and are left out.\n"
        "Each mechanism takes its requests in its own steps: on Linux every one to\n"
        "the nanosecond; on Windows\n"
        "**sleep**\n"
        "whole milliseconds and the waitable timers 100~ns, so a request finer than a\n"
        "mechanism measured takes is a usage error that names those that can;\n"
        "with\n"
        "**--compare**\n"
        "the mechanisms that cannot take every request are left out, each with why.\n"
        "An audio thread that wakes every 2.67~ms and a game loop at 60 frames a\n"
        "second:\n"
        "**--sleeps 2.67:1000,16.67:120**\n"
        "(see\n"
        "**EXAMPLES**).",
        nullptr, Plain<&Arguments::requests, SleepsValue>, {}, true},
    {OptionId::Duration, "duration", '\0', "TIME", "10m", OptionPlatform::Both,
        "sleep each request for TIME (such as 90s, 10m, 24h)\n"
        "instead of a count; rows as --sleeps 2.67,16.67",
        "Sleep each request for\n"
        "*TIME*\n"
        "by the fine clock instead of a count: whole seconds, minutes or hours, such\n"
        "as\n"
        "**90s**,\n"
        "**10m**\n"
        "or\n"
        "**24h**\n"
        "(a second to a week).\n"
        "The rows are those of\n"
        "**--sleeps**\n"
        "given without counts (such as\n"
        "**--sleeps 2.67,16.67**),\n"
        "or 1, 5 and 50~ms without it; a row with a count beside\n"
        "**--duration**\n"
        "is a usage error.\n"
        "A duration that could make more than {MostRequestSleeps} sleeps of a row (its\n"
        "duration over its request) is a usage error too.\n"
        "Ctrl-C stops it early as it does\n"
        "**--sleeps**.",
        nullptr, Plain<&Arguments::durationNs, DurationValue>, {}, true,
        {{RuleKind::Tells, OptionId::Cpus, OptionId::Load,
            "ends each CPU's rows at its own time, and under --load the CPUs take their idle and loaded turns in step; "
            "give the rows' counts (--sleeps MS:COUNT)"}}},
    {OptionId::Watch, "watch", '\0', nullptr, nullptr, OptionPlatform::Both,
        "while rows of one's own run, a live line for each on\n"
        "a terminal, about once a second",
        "While the rows of\n"
        "**--sleeps**\n"
        "or\n"
        "**--duration**\n"
        "run, show one line for each on the terminal, refreshed about once a second:\n"
        "the sleeps so far, their p50, p99 and longest, and when the longest ended.\n"
        "Each refresh is made between two sleeps and counted in neither, nor in the\n"
        "row's spans. Each line fits the terminal's width at each refresh and blanks\n"
        "the rest of the line; where it is narrow, whole figures are left out (the\n"
        "longest first, then the way's name, the p50, the p99), never a figure's\n"
        "digits or its unit. It is shown on the report's terminal, or on standard\n"
        "error's where the report goes to a file; a pipe or a file alone gets the\n"
        "plain report. The test run prints its six lines as it goes, so\n"
        "**--watch**\n"
        "without rows of one's own is a usage error.",
        nullptr, Flag<&Arguments::watch>, {}, true,
        {{RuleKind::Needs, OptionId::Sleeps, OptionId::Duration,
             "shows rows of one's own (--sleeps or --duration); the test run prints its lines as it goes"},
            {RuleKind::Tells, OptionId::Cpus, {}, "follows one thread's rows; --cpus measures on several at once"}}},
    {OptionId::Json, "json", '\0', nullptr, nullptr, OptionPlatform::Both,
        "one JSON document on stdout instead of the text",
        "Write one JSON document on standard output instead of the text (see\n"
        "**JSON**).",
        nullptr, Flag<&Arguments::json>,
        {false, InPlace::Allowed, [](const Result& result, std::int64_t) { return WriteJson(JsonDocument(result)); }}},
    {OptionId::Detail, "detail", '\0', nullptr, nullptr, OptionPlatform::Both,
        "also time every sleep with the finest clock: the\n"
        "timer's context, per-sleep statistics and a histogram\n"
        "per row, warnings and a verdict",
        "Also time every single sleep with the system's finest monotonic clock\n"
        "(**CLOCK_MONOTONIC**\n"
        "on Linux,\n"
        "**QueryPerformanceCounter**()\n"
        "on Windows) and print, around the six lines, the timer's context, per-sleep\n"
        "statistics and a histogram for each row, and one verdict line (see\n"
        "**DETAIL**).\n"
        "The series themselves are timed with the tick counter as without it.",
        nullptr, Flag<&Arguments::detail>, {}},
    {OptionId::NoHistogram, "no-histogram", '\0', nullptr, nullptr, OptionPlatform::Both,
        "with --detail, leave out the histograms",
        "With\n"
        "**--detail**,\n"
        "leave out the histograms.",
        nullptr, Flag<&Arguments::histogram, false>, {}},
    {OptionId::Output, "samples", '\0', "FILE", "samples.csv", OptionPlatform::Both,
        "time every sleep and write each one to FILE as CSV:\n"
        "run,request_ms,index,duration_ns,ended_ns,cpu (by way\n"
        "of sleeping, as with --sleeps or --compare, mechanism\n"
        "first; with --cpus, thread_cpu next); - for standard\n"
        "output, which puts the report on standard error",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and write each one to\n"
        "*FILE*\n"
        "as CSV with the header\n"
        "**run,request_ms,index,duration_ns,ended_ns,cpu**\n"
        "(run and index count from 1;\n"
        "**ended_ns**\n"
        "is when the sleep ended, in ns since the measurement began, and\n"
        "**cpu**\n"
        "the CPU it woke on, empty where the system cannot say; where the ways of\n"
        "sleeping are measured by name (\n"
        "**--compare**,\n"
        "**--mechanism**,\n"
        "**--sleeps**,\n"
        "**--duration**,\n"
        "**--load**\n"
        "or\n"
        "**--phase random**\n"
        "), a first column\n"
        "**mechanism**\n"
        "names each row's, and with\n"
        "**--cpus**\n"
        "a column\n"
        "**thread_cpu**\n"
        "after it names the CPU of the thread that slept).\n"
        "A new or regular file is written whole under a temporary name beside it and\n"
        "then put in its place, keeping an existing file's permissions (and owner,\n"
        "where the system allows); a symbolic link is followed and its target\n"
        "replaced. A path that exists and is not a regular file (a device such as\n"
        "*/dev/null*,\n"
        "a FIFO) is written directly and stays what it was.\n"
        "**-**\n"
        "(or the program's own standard output, such as\n"
        "*/dev/stdout*)\n"
        "writes the samples to standard output and the report to standard error.\n"
        "A path that cannot be written is refused before any run, with the system's\n"
        "reason.",
        nullptr, OutputPath, {true, InPlace::Refused, nullptr}, true},
    {OptionId::Output, "metrics", '\0', "FILE", "sleep_accuracy.prom", OptionPlatform::Both,
        "time every sleep and write the result to FILE in the\n"
        "Prometheus text format, for node_exporter's or\n"
        "windows_exporter's textfile collector",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and write the result to\n"
        "*FILE*\n"
        "in the Prometheus text exposition format (see\n"
        "**METRICS**),\n"
        "the way\n"
        "**--samples**\n"
        "writes its file: whole or not at all, so a collector never reads half of it.\n"
        "{ToStandardOutput}",
        nullptr, OutputPath,
        {true, InPlace::Refused,
            [](const Result& result, std::int64_t unixSeconds) { return PrometheusMetrics(result, unixSeconds); }}},
    {OptionId::Output, "plot", '\0', "FILE", "sleeps.svg", OptionPlatform::Both,
        "time every sleep and draw them into FILE as SVG: per\n"
        "request a histogram, the cumulative distribution and\n"
        "the sleeps in order, each way of sleeping in a colour",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and draw the result into\n"
        "*FILE*\n"
        "as one SVG picture 800 pixels wide, to look at in any browser or to print.\n"
        "For each request: a histogram of the sleeps with a logarithmic count axis;\n"
        "the share of sleeps at most each length, on an axis spread towards the tail,\n"
        "with each way's p50, p99 and p99.9 marked; and the sleeps in the order they\n"
        "came, each pixel column the shortest and longest sleep that falls in it, so\n"
        "periodic spikes show however long the row.\n"
        "Every way of sleeping measured (and each loaded twin of\n"
        "**--load**)\n"
        "is drawn in its own colour, named in the legend.\n"
        "The figures are those of the text and JSON reports.\n"
        "{WrittenAsSamples}",
        nullptr, OutputPath,
        {true, InPlace::Allowed, [](const Result& result, std::int64_t) { return PlotSvg(result); }}},
    {OptionId::Output, "html", '\0', "FILE", "report.html", OptionPlatform::Both,
        "time every sleep and write a self-contained HTML\n"
        "report to FILE: the system and its timer, the verdict,\n"
        "the warnings, the tables and the pictures",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and write one self-contained HTML page to\n"
        "*FILE*,\n"
        "to attach to a bug report: the system and its timer, the verdict, the\n"
        "warnings, each way of sleeping's statistics (with p99.9), the longest sleeps\n"
        "and why the sleeps were late, and the pictures of\n"
        "**--plot**\n"
        "inline.\n"
        "It has no script and fetches nothing (no font, no picture), so it opens from\n"
        "a file in any browser; it is well-formed XML as well.\n"
        "{WrittenAsSamples}",
        nullptr, OutputPath,
        {true, InPlace::Allowed, [](const Result& result, std::int64_t) { return HtmlReport(result); }}},
    {OptionId::Output, "markdown", '\0', "FILE", "report.md", OptionPlatform::Both,
        "time every sleep and write each way's statistics to\n"
        "FILE as a Markdown table, as GitHub shows it",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and write to\n"
        "*FILE*\n"
        "one Markdown table (GitHub's pipe tables) with a line for each row of each way\n"
        "of sleeping: its request, the way, the sleeps, the minimum, p50, p90, p99,\n"
        "maximum, mean and standard deviation in milliseconds with three decimals, and\n"
        "the early sleeps, as the JSON document has them; to paste into an issue or a\n"
        "pull request.\n"
        "{WrittenAsSamples}",
        nullptr, OutputPath,
        {true, InPlace::Allowed, [](const Result& result, std::int64_t) { return MarkdownTable(result); }}},
    {OptionId::Mechanism, "mechanism", '\0', "NAME[,NAME...]", "sleep", OptionPlatform::Both,
        "sleep with these mechanisms, each through the same\n"
        "rows (default: sleep, the classic one; each may be\n"
        "named once)",
        "Sleep with each of these mechanisms in turn, through the same three rows,\n"
        "every sleep timed as with\n"
        "**--detail**,\n"
        "and set them side by side (see\n"
        "**MECHANISMS**).\n"
        "The default is\n"
        "**sleep**,\n"
        "the classic one.\n"
        "A name this platform does not know, a mechanism this system lacks, a name\n"
        "given twice, or\n"
        "**--mechanism**\n"
        "with\n"
        "**--compare**,\n"
        "is a usage error.",
        nullptr, Plain<&Arguments::mechanisms, MechanismsValue>, {}, true},
    {OptionId::Compare, "compare", '\0', nullptr, nullptr, OptionPlatform::Both,
        "every mechanism this system has, side by side, in\n"
        "turns; one is named closest only where its blocks'\n"
        "medians lie nearer the request than the others' by\n"
        "the rank test and the noise, its p99 no longer by\n"
        "the tail test",
        "Every mechanism this system has, side by side, headed by the timer's\n"
        "context, the mechanisms taking turns (see\n"
        "**MECHANISMS**\n"
        "for how, and for when one is named closest).",
        nullptr, Flag<&Arguments::compare>, {}, true,
        {{RuleKind::Both, OptionId::Mechanism, {}, "choose the mechanisms"}}},
    {OptionId::Phase, "phase", '\0', "PHASE", "random", OptionPlatform::Both,
        "back-to-back (default: each sleep right after the last)\n"
        "or random (a random gap before each, not counted)",
        "**back-to-back**\n"
        "(the default): each sleep starts right after the last one ended, locked to\n"
        "the timer's phase.\n"
        "**random**:\n"
        "before each sleep a random gap of up to one timer period (the timer interval\n"
        "on Windows, 1~ms on Linux), waited on the fine clock and not counted in the\n"
        "sleep, so that each starts at an arbitrary point of the timer's period; the\n"
        "six lines, the tick and fine averages and their summary are left out, as\n"
        "they would count the gaps (the JSON names the spans that do:\n"
        "**elapsed_with_gaps_ms**,\n"
        "**fine_elapsed_with_gaps_ns**).",
        nullptr, Plain<&Arguments::randomPhase, PhaseValue>, {}, true},
    {OptionId::Resolution, "resolution", '\0', "MS", "0.5", OptionPlatform::Windows,
        "Windows: ask for this timer interval (such as 0.5;\n"
        "0.0001 to 100, and within what the system offers)\n"
        "for the whole measurement (NtSetTimerResolution)",
        "Windows: ask for this timer interval in milliseconds (such as 0.5; 0.0001\n"
        "to 100, in steps of 0.0001) for the whole measurement with\n"
        "**NtSetTimerResolution**(),\n"
        "and withdraw it at the end, on Ctrl-C too.\n"
        "A value outside what the system reports as possible is a usage error; a\n"
        "system without the function is a failure.",
        "on Linux, --slack NS sets the thread's timer slack", Plain<&Arguments::resolution100ns, ResolutionValue>, {},
        true},
    {OptionId::Slack, "slack", '\0', "NS", "50000", OptionPlatform::Linux,
        "Linux: the thread's timer slack for the measurement\n"
        "(1 to {MaxSlackNs})",
        "Linux: set the thread's timer slack to\n"
        "*NS*\n"
        "nanoseconds (1 to {MaxSlackNs}) for the measurement, and restore it after.",
        "on Windows, --resolution MS asks for a timer interval", Plain<&Arguments::slackNs, SlackValue>, {}, true},
    {OptionId::Cpu, "cpu", '\0', "N", "0", OptionPlatform::Both,
        "pin the measuring thread to CPU N for the measurement\n"
        "(sched_setaffinity; SetThreadAffinityMask)",
        "Pin the measuring thread to CPU\n"
        "*N*\n"
        "(counted from 0) for the measurement with\n"
        "**sched_setaffinity**(2)\n"
        "on Linux and\n"
        "**SetThreadAffinityMask**()\n"
        "on Windows, and restore its affinity after.\n"
        "A CPU the program may not run on ends it with status 1 before any run, saying\n"
        "which it may use; the samples' column\n"
        "**cpu**\n"
        "shows where each sleep woke.",
        nullptr, Plain<&Arguments::cpu, CpuValue>, {}, true},
    {OptionId::Cpus, "cpus", '\0', "LIST", "0,1", OptionPlatform::Both,
        "measure on every CPU of LIST at once (0,2-5, or all),\n"
        "a pinned thread each, and name any CPU worse than the\n"
        "rest (its p99 twice as late as the middle CPU's, and\n"
        "more sleeps beyond by Fisher's exact test)",
        "Measure on every CPU of\n"
        "*LIST*\n"
        "at once, one thread pinned to each, all making the same rows and ways at the\n"
        "same time; the list is written as\n"
        "**taskset**(1)\n"
        "takes one (0,2-5 or 0-14:2), or\n"
        "**all**\n"
        "for every CPU this program may use.\n"
        "Each row is then shown for each CPU, and a verdict across the CPUs names\n"
        "any CPU whose sleeps are worse than the rest's beyond the noise: its p99\n"
        "lateness at least twice the middle of the other CPUs', with more of its\n"
        "sleeps beyond twice that lateness (or half its own) than those of the other\n"
        "CPUs no slower than the middle one, by Fisher's\n"
        "exact test at 5% over the number of CPUs (see\n"
        "**BASELINES**\n"
        "for the tail test), or its blocks' medians farther from the request by the\n"
        "rank test at 1% over the number of CPUs, with what\n"
        "the system says of it (isolated, nohz_full; on Windows its processor group or\n"
        "efficiency class where the CPUs differ in them); the JSON gives each CPU's SMT\n"
        "siblings and package too.\n"
        "A CPU the program may not run on ends it with status 1 before any run,\n"
        "saying why.\n"
        "Every series (a row, or a way's turn of one) begins on all the threads\n"
        "together.\n"
        "With several ways of sleeping each thread takes them in turns, and each way is\n"
        "compared across the CPUs apart.\n"
        "With\n"
        "**--load**\n"
        "the busy threads go on the CPUs the list leaves free, switched once for all\n"
        "before each turn, and each CPU's loaded row is compared with its own idle\n"
        "one; a list that leaves no CPU free ends the program with status 1 before any\n"
        "run. Not with\n"
        "**--cpu**\n"
        "or\n"
        "**--watch**,\n"
        "nor with\n"
        "**--duration**\n"
        "beside\n"
        "**--load**.",
        nullptr, OptionAction{TakeCpus, GiveCpus}, {}, true,
        {{RuleKind::Both, OptionId::Cpu, {}, "say where to measure"}}},
    {OptionId::Priority, "priority", '\0', "LEVEL", "high", OptionPlatform::Both,
        "normal (default), high or realtime; refused by the\n"
        "system, the program says what it needs and exits 1",
        "**normal**\n"
        "(the default) leaves the priority as the program was started with.\n"
        "**high**\n"
        "runs the measuring thread at nice -10 on Linux, and on Windows in\n"
        "**HIGH_PRIORITY_CLASS**\n"
        "at\n"
        "**THREAD_PRIORITY_HIGHEST**.\n"
        "**realtime**\n"
        "runs it under\n"
        "**SCHED_FIFO**\n"
        "at priority 80 on Linux (as cyclictest is often run; see also\n"
        "**--lock-memory**),\n"
        "and on Windows in\n"
        "**REALTIME_PRIORITY_CLASS**\n"
        "at\n"
        "**THREAD_PRIORITY_TIME_CRITICAL**.\n"
        "Where the system refuses (Linux: without\n"
        "**CAP_SYS_NICE**\n"
        "or a large enough\n"
        "**ulimit -e**\n"
        "or\n"
        "**ulimit -r**;\n"
        "Windows: realtime without an administrator, which Windows would quietly turn\n"
        "into high), the program says what it needs and ends with status 1 before any\n"
        "run, never measuring at another priority than asked. The priority is\n"
        "restored after the measurement.",
        nullptr, Plain<&Arguments::priority, PriorityValue>, {}, true},
    {OptionId::LockMemory, "lock-memory", '\0', nullptr, nullptr, OptionPlatform::Linux,
        "Linux: lock the program's memory (mlockall) so that\n"
        "no page fault delays a wake",
        "Linux: lock all of the program's memory, now and to come, with\n"
        "**mlockall**(2)\n"
        "for the measurement, so that no page fault delays a wake, as cyclictest's\n"
        "**--mlockall**\n"
        "does. A refusal (without\n"
        "**CAP_IPC_LOCK**\n"
        "or a large enough\n"
        "**ulimit -l**)\n"
        "ends the program with status 1 before any run.",
        "Windows has no such call; --priority realtime is the nearest setting", Flag<&Arguments::lockMemory>, {}, true},
    {OptionId::Load, "load", '\0', "N", "all", OptionPlatform::Both,
        "measure each way idle and beside N busy threads\n"
        "(all: one per other CPU it may use) in turns, side by\n"
        "side",
        "Measure each way of sleeping as asked, idle and once more beside\n"
        "*N*\n"
        "busy threads, in turns as\n"
        "**--compare**\n"
        "takes them (see\n"
        "**MECHANISMS**;\n"
        "1 to {MaxLoadThreads} threads;\n"
        "**all**\n"
        "for one per CPU this program may use but those that measure: fewer than\n"
        "the system has under taskset or a container's cpuset), and set the two side\n"
        "by side as\n"
        "**--compare**\n"
        "does: the loaded runs are named after their way with\n"
        "**-loaded**\n"
        "(\n"
        "**sleep-loaded**,\n"
        "which\n"
        "**--fail-if**\n"
        "and the baselines name too), and the verdict says whether the load made a\n"
        "difference beyond the noise.\n"
        "With\n"
        "**--cpu**\n"
        "or\n"
        "**--cpus**\n"
        "the load threads are pinned to the other CPUs this program may use, else the\n"
        "system places them.\n"
        "The threads are started before each loaded turn and stopped and joined\n"
        "before each idle one and before the report, on a failure too; Ctrl-C ends\n"
        "them with the program.\n"
        "How busy the system was during each row shows beside it (see\n"
        "**DETAIL**).",
        nullptr, Plain<&Arguments::load, LoadValue>, {}, true},
    {OptionId::FailIf, "fail-if", '\0', "COND[,COND...]", "p99>1.2ms", OptionPlatform::Both,
        "after the report, exit with status 3 if a condition\n"
        "holds, such as p99>1.2ms, 1ms:max>20ms, cpu3:p99.9>2ms\n"
        "(figures: min p50 p90 p99 p99.9 max mean stddev early\n"
        "average; units ns us ms s; each sleep is timed)",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and, once the report is written whole, end with status 3 if any of\n"
        "these conditions holds (see\n"
        "**THRESHOLDS**).\n"
        "May be given more than once; every condition counts.",
        nullptr, OptionAction{TakeConditions, GiveConditions}, {}},
    {OptionId::Output, "save-baseline", '\0', "FILE", "baseline.txt", OptionPlatform::Both,
        "time every sleep and keep the result in FILE, for a\n"
        "later --baseline",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and keep the measurement in\n"
        "*FILE*\n"
        "(see\n"
        "**BASELINES**),\n"
        "written the way\n"
        "**--samples**\n"
        "writes its file.",
        nullptr, OutputPath,
        {true, InPlace::Allowed,
            [](const Result& result, std::int64_t) { return BaselineFileText(BaselineOf(result)); }}},
    {OptionId::Output, "add-to-baseline", '\0', "FILE", "baseline.txt", OptionPlatform::Both,
        "time every sleep and add the result to the baseline\n"
        "FILE (begun by --save-baseline) as its newest\n"
        "measurement, keeping the last 10: a comparison then\n"
        "allows for how they varied; made at different times,\n"
        "3 or more keep a machine that drifts between runs\n"
        "(Wine, a shared VM) at its stated rates",
        "Time every sleep as\n"
        "**--detail**\n"
        "does and add the measurement to the baseline\n"
        "*FILE*\n"
        "(made by\n"
        "**--save-baseline**)\n"
        "as its newest, the oldest given up beyond 10. A comparison with a baseline of\n"
        "several measurements allows for how they varied (see\n"
        "**BASELINES**).\n"
        "A file made on another platform or at another phase, or one that is not such a\n"
        "file, is refused before any run with status 2.",
        nullptr, OutputPath,
        {true, InPlace::Allowed,
            [](const Result& result, std::int64_t) { return BaselineFileText(AddedBaselineOf(result)); }}},
    {OptionId::Baseline, "baseline", '\0', "FILE", "baseline.txt", OptionPlatform::Both,
        "compare each row with the same row of a saved\n"
        "measurement: the p50 block by block (a rank test),\n"
        "the p99 by the sleeps beyond twice the baseline's\n"
        "lateness (Fisher's exact test): better, worse, mixed\n"
        "or no meaningful difference; on recordings of two\n"
        "machines unchanged rows were called at most 2 in 100\n"
        "(a machine that drifts between runs needs a baseline\n"
        "of 3 or more measurements, --add-to-baseline)",
        "Compare each row and mechanism with the same one kept in\n"
        "*FILE*\n"
        "by\n"
        "**--save-baseline**\n"
        "(see\n"
        "**BASELINES**).\n"
        "A file made on another platform, at another phase or in another format, or\n"
        "one that is not such a file, is refused before any run with status 2.",
        nullptr, File<&Arguments::baselinePath>, {}},
    {OptionId::MaxRegression, "max-regression", '\0', "PCT", "10%", OptionPlatform::Both,
        "with --baseline, exit with status 3 where a row's p50\n"
        "or p99 is worse beyond the noise by more than PCT\n"
        "(such as 10%)",
        "With\n"
        "**--baseline**:\n"
        "once the report is written whole, end with status 3 if a row's p50 or p99\n"
        "is worse than the baseline's beyond the noise and by more than\n"
        "*PCT*\n"
        "percent of it (such as 10% or 2.5; above 0, at most 1000).",
        nullptr, Plain<&Arguments::maxRegression, RegressionValue>, {}, false,
        {{RuleKind::Needs, OptionId::Baseline, {}, nullptr}}},
    {OptionId::Replay, "replay", '\0', "FILE", "samples.csv", OptionPlatform::Both,
        "measure nothing: report the sleeps of FILE, written by\n"
        "--samples on any platform (- for standard input), as\n"
        "their run would, with the options that read sleeps",
        "Measure nothing, and report the sleeps that\n"
        "**--samples**\n"
        "wrote to\n"
        "*FILE*\n"
        "(on either platform;\n"
        "**-**\n"
        "for standard input) as the measurement that wrote it would: each row's\n"
        "statistics, histogram, blocks and longest sleeps, the verdicts across the ways,\n"
        "the CPUs and a load's twins, with\n"
        "**--json**,\n"
        "**--fail-if**,\n"
        "**--baseline**,\n"
        "**--save-baseline**\n"
        "and every output file but\n"
        "**--samples**.\n"
        "What only a live run reads (the system, its clocks and timer, the tick\n"
        "counter's averages, the CPU time around each row, why the sleeps were late,\n"
        "the phase and a load's threads) is not in the file, and the report says so.\n"
        "An option that says how to measure beside it is a usage error, and so is a\n"
        "file that is not such a file (status {ExitUsage}, with its line and why).",
        nullptr, File<&Arguments::replayPath>, {}},
    {OptionId::Help, "help", 'h', nullptr, nullptr, OptionPlatform::Both, "show this help and exit",
        "Show a short help text and exit.", nullptr, Flag<&Arguments::help>, {}},
    {OptionId::Version, "version", '\0', nullptr, nullptr, OptionPlatform::Both, "show the version and exit",
        "Show the version and exit.", nullptr, Flag<&Arguments::version>, {}},
};

} // namespace

// The span points into the constant table, which lasts as long as the program, so callers may keep
// it and the rows' addresses.
std::span<const ConsoleOption> ConsoleOptions()
{
    return OptionTable;
}

// A linear search that returns the first match. For OptionId::Output that is the --samples row,
// whichever output was meant, so the other output options have to be found by name.
const ConsoleOption& OptionOf(OptionId id)
{
    for (const ConsoleOption& option : OptionTable) {
        if (option.id == id) {
            return option;
        }
    }
    // Reached only when an enumerator has no row in the table. That is a mistake in the program
    // and not in what the user typed, hence an exception instead of a usage problem.
    throw std::logic_error("an option without a row");
}

// Returns a pointer into the table, so the caller does not own it and may keep it. The caller
// finds the text's maker in the row's output.render.
const ConsoleOption* StandardOutputView(const Arguments& parsed)
{
    for (const ConsoleOption& option : OptionTable) {
        // Each of the three tests has its use. A row with an empty view has no file either, so the
        // renderer must be checked too; the rows that write files have `file` set; and the option
        // must be one that `parsed` holds. As the table stands, only --json passes the first two.
        if (!option.output.file && option.output.render != nullptr && OptionGiven(option, parsed)) {
            return &option;
        }
    }
    // Null is an ordinary answer and not a failure: the report on standard output is then the
    // text.
    return nullptr;
}
