// Port numbering: PORTS entries first, then the machine's devices on the numbers left free, an
// adapter seen before on the number it had.

#include "port_list.h"
#include "port_scan.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One numbered port, with Present telling whether its device exists now; List drops the absent
// ones, while Path_Of keeps them so a pinned number still resolves.
struct TNumbered {
    TPortEntry Entry;
    bool Present;
};

// Resolves links so that a PORTS link to a stable /dev/serial path and the adapter's own node
// compare equal; if resolving fails, only lexical normalisation is used.
std::string canonical_or_same(const fs::path& Path) {
    std::error_code Ec;
    fs::path Canonical = fs::weakly_canonical(Path, Ec);
    return Ec ? Path.lexically_normal().string() : Canonical.string();
}

std::vector<TNumbered> pinned_ports(const std::string& Ports_Dir) {
    std::vector<TNumbered> Pinned;
    std::error_code Ec;
    // A folder that cannot be read gives no pinned ports; an error part way through ends the scan
    // with the entries found so far.
    for (fs::directory_iterator It(Ports_Dir, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::optional<int> Number = Port_Number(It->path().filename().string());
        if (!Number) continue;
        bool Taken = std::any_of(Pinned.begin(), Pinned.end(),
                                 [&](const TNumbered& P) { return P.Entry.Number == *Number; });
        // Directory order is unspecified, so whichever spelling comes first keeps the number.
        if (Taken) continue; // "com3" beside "COM3"
        fs::path Device = It->path();
        std::error_code Link_Ec;
        if (fs::is_symlink(It->symlink_status(Link_Ec))) {
            fs::path Target = fs::read_symlink(Device, Link_Ec);
            // A relative link target is taken relative to the PORTS folder, not to the working
            // directory.
            if (!Link_Ec) Device = (Device.parent_path() / Target).lexically_normal();
        }
        std::error_code Exists_Ec;
        bool Present = fs::exists(Device, Exists_Ec);
        TNumbered Port{{*Number, "COM" + std::to_string(*Number), Device.string(), {}, true}, Present};
        Pinned.push_back(std::move(Port));
    }
    return Pinned;
}

} // namespace

TPortList::TPortList(std::string Ports_Dir, std::string System_Root)
    : FPorts_Dir(std::move(Ports_Dir)), FSystem_Root(std::move(System_Root)) {}

std::vector<TPortEntry> TPortList::numbered(bool Present_Only) {
    // Pinned numbers are held first, remembered numbers next, and the lowest free numbers go to
    // the rest.
    std::vector<TNumbered> Ports = pinned_ports(FPorts_Dir);
    std::set<int> Held;
    for (const TNumbered& P : Ports)
        Held.insert(P.Entry.Number);

    std::vector<TAdapter> Fresh;
    std::set<std::string> Keys_Seen;
    for (TAdapter& Adapter : Machine_Serial_Devices(*System_Devices(FSystem_Root))) {
        const std::string Device = canonical_or_same(Adapter.Device);
        const auto Pin = std::find_if(Ports.begin(), Ports.end(), [&](const TNumbered& P) {
            // Only a present pin can claim an adapter, so a missing pin's path never captures a
            // device.
            return P.Present && canonical_or_same(P.Entry.Path) == Device;
        });
        if (Pin != Ports.end()) { // already has its pinned number
            Pin->Entry.Adapter = std::move(Adapter);
            continue;
        }
        // Two adapters may claim the same identity (clones that share a serial number): the
        // first keeps the remembered number, the other is numbered as a new one.
        const auto Known = FNumbers.find(Adapter.Key);
        // For example, if FNumbers maps key K to 3 and no pin holds 3, the first adapter with key
        // K gets COM3 back.
        if (Known != FNumbers.end() && !Held.count(Known->second) && Keys_Seen.insert(Adapter.Key).second) {
            Held.insert(Known->second);
            Ports.push_back(
                {{Known->second, "COM" + std::to_string(Known->second), Adapter.Device, Adapter}, true});
        } else {
            Fresh.push_back(std::move(Adapter));
        }
    }

    // A remembered adapter that is gone keeps its number free for its return.
    for (const auto& [Key, Number] : FNumbers)
        Held.insert(Number);
    // For example, with 1 pinned and 3 remembered for an absent adapter, new adapters get 2, then
    // 4.
    int Next = 1;
    for (TAdapter& Adapter : Fresh) {
        while (Held.count(Next))
            ++Next;
        Held.insert(Next);
        // Only the first adapter with a key records its number, so a clone that shares the key is
        // numbered afresh on each call.
        if (Keys_Seen.insert(Adapter.Key).second) FNumbers[Adapter.Key] = Next;
        Ports.push_back({{Next, "COM" + std::to_string(Next), Adapter.Device, std::move(Adapter)}, true});
    }
    // Numbers are unique here, because every step skips the numbers already in Held.
    std::sort(Ports.begin(), Ports.end(),
              [](const TNumbered& A, const TNumbered& B) { return A.Entry.Number < B.Entry.Number; });

    std::vector<TPortEntry> Listed;
    for (TNumbered& P : Ports)
        if (P.Present || !Present_Only) Listed.push_back(std::move(P.Entry));
    return Listed;
}

std::vector<TPortEntry> TPortList::List() {
    return numbered(true);
}

std::optional<std::string> TPortList::Path_Of(const std::string& Port) {
    if (Port.find('/') != std::string::npos) return Port;
    std::optional<int> Number = Port_Number(Port);
    if (!Number) return std::nullopt;
    // Calling numbered(false) also updates FNumbers, so a lookup remembers any new adapters just
    // as List does.
    for (TPortEntry& P : numbered(false))
        if (P.Number == *Number) return std::move(P.Path);
    return std::nullopt;
}
