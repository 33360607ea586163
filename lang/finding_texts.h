#pragma once
// Which entries of the string table speak for each of the connection doctor's findings: the one that
// says what was seen and, where there is something to do, the one that says what. A finding is
// named by its stable identifier; %1, %2, … in the texts stand for its parameters in the order the
// doctor gives them (so findings that share an entry give that parameter the same place).

#include "lang_entries.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TFinding_Entries {
    std::string_view Id;
    TLang_Entry Seen;
    std::optional<TLang_Entry> Action;
};

inline constexpr TFinding_Entries Finding_Entries[] = {
    {"port-unknown", leDoc_Port_Unknown, leDoc_Choose_Port},
    {"device-missing", leDoc_Device_Missing, leDoc_Plug_In},
    {"no-ports", leDoc_No_Ports, leDoc_Plug_In},
    {"access-root", leDoc_Access_Root, leDoc_Run_As_User},
    {"access-ok", leDoc_Access_Ok, std::nullopt},
    {"access-relogin", leDoc_Access_Relogin, leDoc_Log_In_Again},
    {"access-group", leDoc_Access_Group, leDoc_Join_Group},
    {"access-seat", leDoc_Access_Seat, leDoc_Seat_Rule},
    {"access-nobody", leDoc_Access_Nobody, leDoc_Dialout_Rule},
    {"brltty-none", leDoc_Brltty_None, std::nullopt},
    {"brltty-rules", leDoc_Brltty_Rules, leDoc_Remove_Or_Mask_Brltty},
    {"brltty-took", leDoc_Brltty_Took, leDoc_Remove_Brltty},
    {"modemmanager-off", leDoc_MM_Off, std::nullopt},
    {"modemmanager-ignores", leDoc_MM_Ignores, std::nullopt},
    {"modemmanager-probes", leDoc_MM_Probes, leDoc_MM_Ignore_Rule},
    {"not-held", leDoc_Not_Held, std::nullopt},
    {"held-locked", leDoc_Held_Locked, leDoc_Close_Program},
    {"held-open", leDoc_Held_Open, leDoc_Close_Program},
    {"stale-lock", leDoc_Stale_Lock, leDoc_Remove_Lock},
    {"latency-low", leDoc_Latency_Low, std::nullopt},
    {"latency-asked", leDoc_Latency_Asked, std::nullopt},
    {"latency-high", leDoc_Latency_High, leDoc_Set_Latency},
    {"latency-refused", leDoc_Latency_Refused, leDoc_Set_Latency},
    {"pinned", leDoc_Pinned, std::nullopt},
    {"stable-path", leDoc_Stable_Path, leDoc_Pin_Link},
    {"no-stable-path", leDoc_No_Stable_Path, leDoc_Check_Udev},
    {"not-serial", leDoc_Not_Serial, leDoc_Choose_Port},
    {"held-open-too", leDoc_Held_Open_Too, std::nullopt},
    {"driver-missing", leDoc_Driver_Missing, leDoc_Install_Driver},
    {"driver-problem", leDoc_Driver_Problem, leDoc_Device_Manager},
    {"adapter-gone", leDoc_Adapter_Gone, leDoc_Plug_In_Again},
    {"no-com-ports", leDoc_No_Com_Ports, leDoc_Plug_In_Driver},
    {"held-unnamed", leDoc_Held_Unnamed, leDoc_Close_Other},
    {"latency-timer", leDoc_Latency_Timer, leDoc_Set_Latency_Timer},
    {"serial-number", leDoc_Serial_Key, std::nullopt},
    {"no-serial-number", leDoc_No_Serial_Key, leDoc_Same_Socket},
};

// The entries of a finding; empty for an identifier the table does not know.
constexpr std::optional<TFinding_Entries> Finding_Entries_Of(std::string_view Id) {
    for (const TFinding_Entries& Entries : Finding_Entries)
        if (Entries.Id == Id) return Entries;
    return std::nullopt;
}

// A finding's words: what was seen, and what to do (empty when nothing). Text gives an entry's
// text in the language wanted; the finding's parameters fill its places.
struct TFindingWords {
    std::string Seen, Action;
};
TFindingWords Finding_Words(std::string_view Id, const std::vector<std::string>& Params,
                            const std::function<std::string(TLang_Entry)>& Text);
