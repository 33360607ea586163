// The settings file is edited by hand as well: whatever the reader makes of it, the values it
// read survive a save and a new load unchanged.

#include "UComon.h"
#include "settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace {

auto values() {
    return std::make_tuple(Last_Project, Last_IPAddress, Language_Name, Enable_Internet, Enable_Update,
                           Last_ComPort);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray Bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QString Error;
    TSettings_File First;
    First.Load_Data(Bytes, Error);
    const auto Read = values();
    const QByteArray Saved = First.Save_Data();
    TSettings_File Second;
    if (Second.Load_Data(Saved, Error) != TSettings_File::TLoad::Read || values() != Read) std::abort();
    return 0;
}
