/*
 * Turns fault specs of the form KIND[=MS]@WHEN into TSimFault values, and decides for each request
 * which planned faults hit it, merging them into one TSimFaultHits. Pick checks every fault in the
 * plan against the request's kind and number. Faults given as a chance draw from a generator
 * seeded with the plan's seed, so the same seed and the same order of reads and writes give the
 * same hits.
 */
#include "sim_faults.h"

#include <algorithm>
#include <charconv>

namespace {

// apAll faults count every frame, reads and writes together; the others count only frames of their
// own kind.
enum class TApplies { apReads, apWrites, apAll };

struct TFaultName {
    std::string_view Name;
    TSimFaultKind Kind;
    TApplies Applies;
    std::chrono::milliseconds Default_Pause; // 0: the fault takes no pause
};

// Parse_Fault looks up entries by Name and Pick looks them up by Kind. A nonzero Default_Pause
// marks a fault that accepts "=MS".
constexpr TFaultName fault_names[] = {
    {"drop-ack", TSimFaultKind::fkDropAck, TApplies::apWrites, std::chrono::milliseconds(0)},
    // Well above the receiver's 10 ms of silence, so it judges the first part alone.
    {"split-ack", TSimFaultKind::fkSplitAck, TApplies::apWrites, std::chrono::milliseconds(50)},
    {"corrupt", TSimFaultKind::fkCorrupt, TApplies::apReads, std::chrono::milliseconds(0)},
    {"spaces", TSimFaultKind::fkSpaces, TApplies::apReads, std::chrono::milliseconds(0)},
    {"crlf", TSimFaultKind::fkCrLf, TApplies::apReads, std::chrono::milliseconds(0)},
    {"noise", TSimFaultKind::fkNoise, TApplies::apReads, std::chrono::milliseconds(0)},
    {"delay", TSimFaultKind::fkDelay, TApplies::apAll, std::chrono::milliseconds(1000)},
    {"silent", TSimFaultKind::fkSilent, TApplies::apAll, std::chrono::milliseconds(0)},
    {"flip", TSimFaultKind::fkFlip, TApplies::apWrites, std::chrono::milliseconds(0)},
    {"hangup", TSimFaultKind::fkHangUp, TApplies::apAll, std::chrono::milliseconds(0)},
};

// Returns nullptr for a kind that is not in the table, and Pick then skips that fault.
const TFaultName* find_by_kind(TSimFaultKind Kind) {
    auto it = std::find_if(std::begin(fault_names), std::end(fault_names),
                           [&](const TFaultName& n) { return n.Kind == Kind; });
    return it == std::end(fault_names) ? nullptr : it;
}

// Takes only a whole, non-empty string of digits: "12a", "+3" and values that overflow T all give
// nullopt.
template <typename T> std::optional<T> whole_number(std::string_view Text) {
    T value{};
    auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size()) return std::nullopt;
    return value;
}

// Fails in the same cases as whole_number. from_chars also accepts "inf" and "nan", so the
// caller's range check must reject them.
std::optional<double> fraction(std::string_view Text) {
    double value = 0;
    auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size()) return std::nullopt;
    return value;
}

// Uniform in [0, 1) from the top 53 bits, the same on every standard library.
double draw(std::mt19937_64& Random) {
    // Shifting leaves 53 bits, and scaling by 2^-53 keeps the largest result below 1.
    return static_cast<double>(Random() >> 11) * 0x1.0p-53;
}

} // namespace

// For example, "split-ack=80@3-5" gives kind "split-ack", pause "80" and frames 3 to 5.
std::optional<TSimFault> Parse_Fault(std::string_view Text, std::string& Error) {
    auto at = Text.find('@');
    if (at == std::string_view::npos) {
        Error = "expected KIND[=MS]@WHEN";
        return std::nullopt;
    }
    std::string_view kind = Text.substr(0, at);
    std::string_view when = Text.substr(at + 1);
    std::optional<std::string_view> pause;
    // The '=' is searched for only in the part before '@'.
    if (auto equals = kind.find('='); equals != std::string_view::npos) {
        pause = kind.substr(equals + 1);
        kind = kind.substr(0, equals);
    }

    auto name = std::find_if(std::begin(fault_names), std::end(fault_names),
                             [&](const TFaultName& n) { return n.Name == kind; });
    if (name == std::end(fault_names)) {
        Error = "unknown fault '" + std::string(kind) + "'";
        return std::nullopt;
    }
    TSimFault fault;
    fault.Kind = name->Kind;
    fault.Pause = name->Default_Pause;
    if (pause) {
        // A fault with no default pause refuses any time, even "=0".
        if (name->Default_Pause.count() == 0) {
            Error = "fault '" + std::string(kind) + "' takes no time";
            return std::nullopt;
        }
        auto ms = whole_number<std::uint32_t>(*pause);
        if (!ms) {
            Error = "bad time '" + std::string(*pause) + "'";
            return std::nullopt;
        }
        fault.Pause = std::chrono::milliseconds(*ms);
    }

    constexpr std::string_view random_prefix = "random:";
    // First and Last are left at their defaults here; Pick ignores them whenever Probability is
    // above 0.
    if (when.starts_with(random_prefix)) {
        auto p = fraction(when.substr(random_prefix.size()));
        // The comparison is written negated so that NaN fails it too.
        if (!p || !(*p > 0 && *p <= 1)) {
            Error = "bad chance '" + std::string(when.substr(random_prefix.size())) + "', want 0 < P <= 1";
            return std::nullopt;
        }
        fault.Probability = *p;
        return fault;
    }
    // "7" has no dash, so Last equals First. "7-" runs to No_End. "-5" fails because First would
    // be parsed from an empty string.
    auto dash = when.find('-');
    auto first = whole_number<std::uint32_t>(when.substr(0, dash));
    std::optional<std::uint32_t> last = first;
    if (dash != std::string_view::npos)
        last =
            dash + 1 == when.size() ? TSimFault::No_End : whole_number<std::uint32_t>(when.substr(dash + 1));
    // Frame numbers start at 1, so 0 is refused, and so is a range that runs backwards, such as
    // "5-3".
    if (!first || !last || *first == 0 || *last < *first) {
        Error = "bad frames '" + std::string(when) + "', want N, N-M, N- or random:P";
        return std::nullopt;
    }
    fault.First = *first;
    fault.Last = *last;
    return fault;
}

TSimFaultPicker::TSimFaultPicker(const TSimFaultPlan& Plan) : FFaults(Plan.Faults), FRandom(Plan.Seed) {}

// Kind_Number and Frame_Number count from 1 and include the request being picked for.
TSimFaultHits TSimFaultPicker::Pick(bool Write, std::uint32_t Kind_Number, std::uint32_t Frame_Number) {
    TSimFaultHits hits;
    for (const TSimFault& fault : FFaults) {
        const TFaultName* name = find_by_kind(fault.Kind);
        if (!name || (name->Applies == TApplies::apReads && Write) ||
            (name->Applies == TApplies::apWrites && !Write))
            continue;
        std::uint32_t number = name->Applies == TApplies::apAll ? Frame_Number : Kind_Number;
        // A chance fault draws only for requests it applies to, so the sequence of draws depends
        // on the mix of reads and writes.
        bool hit = fault.Probability > 0 ? draw(FRandom) < fault.Probability
                                         : number >= fault.First && number <= fault.Last;
        if (!hit) continue;
        // Count grows once for each fault that hits, including two faults of the same kind.
        ++hits.Count;
        switch (fault.Kind) {
        case TSimFaultKind::fkDropAck:
            hits.Drop_Ack = true;
            break;
        case TSimFaultKind::fkSplitAck:
            hits.Split_Ack = true;
            // When several split-ack faults hit, the longest pause wins. Delays instead add up:
            // 1000 ms and 200 ms give 1200 ms.
            hits.Split_Pause = std::max(hits.Split_Pause, fault.Pause);
            break;
        case TSimFaultKind::fkCorrupt:
            hits.Corrupt = true;
            break;
        case TSimFaultKind::fkSpaces:
            hits.Spaces = true;
            break;
        case TSimFaultKind::fkCrLf:
            hits.CrLf = true;
            break;
        case TSimFaultKind::fkNoise:
            hits.Noise = true;
            break;
        case TSimFaultKind::fkDelay:
            hits.Delay += fault.Pause;
            break;
        case TSimFaultKind::fkSilent:
            hits.Silent = true;
            break;
        case TSimFaultKind::fkFlip:
            hits.Flip = true;
            break;
        case TSimFaultKind::fkHangUp:
            hits.Hang_Up = true;
            break;
        }
    }
    return hits;
}
