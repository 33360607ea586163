#pragma once
// The string table's built-in English texts, free of Qt, so that the command-line tool speaks the
// same sentences as the window without a language of its own.

#include "lang_entries.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The built-in English text of an entry; empty for a number outside the table.
const char* Default_Text(std::int32_t Entry);

// Text with each %1 … %9 replaced by the parameter of that number, in one pass: what a parameter
// holds is never read for placeholders, and a number without a parameter is left as it stands.
std::string Fill_Params(std::string_view Text, const std::vector<std::string>& Params);
