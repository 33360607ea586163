#pragma once
// What the files of the main window share: its words from the string table, and a port as the
// port box shows it.

#include "ULanguage.h"
#include "lang_entries.h"
#include "port_list.h"

#include <QString>

#include <string_view>

namespace main_window {

inline QString lang(TLang_Entry Entry) {
    return Lang_Strings.value(Entry);
}

inline QString qt(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A port as the port box shows it: its name, and what the system knows of its adapter.
QString port_caption(const TPortEntry& Port);

} // namespace main_window
