/*
 * Looks up a finding's entries, gets each entry's text through the caller's function, and fills in
 * the finding's parameters.
 */
#include "finding_texts.h"

#include "lang_texts.h"

TFindingWords Finding_Words(std::string_view Id, const std::vector<std::string>& Params,
                            const std::function<std::string(TLang_Entry)>& Text) {
    const auto Entries = Finding_Entries_Of(Id);
    // An identifier missing from the table gives two empty strings.
    if (!Entries) return {};
    return {Fill_Params(Text(Entries->Seen), Params),
            Entries->Action ? Fill_Params(Text(*Entries->Action), Params) : std::string()};
}
