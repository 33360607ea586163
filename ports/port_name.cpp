// Port names and their descriptions, the same on every platform.

#include "port_list.h"

#include <algorithm>
#include <cctype>
#include <sstream>

// Accepts only "COM" in any letter case followed by one to four digits with no leading zero.
// "com12" gives 12, while "COM", "COM0", "COM012" and "COM1a" give nothing. The length cap keeps
// Number at most 9999.
std::optional<int> Port_Number(const std::string& Name) {
    if (Name.size() < 4 || Name.size() > 7) return std::nullopt;
    for (std::size_t I = 0; I < 3; ++I)
        if (std::toupper(static_cast<unsigned char>(Name[I])) != "COM"[I]) return std::nullopt;
    if (Name[3] == '0') return std::nullopt;
    int Number = 0;
    for (std::size_t I = 3; I < Name.size(); ++I) {
        if (!std::isdigit(static_cast<unsigned char>(Name[I]))) return std::nullopt;
        Number = Number * 10 + (Name[I] - '0');
    }
    return Number;
}

namespace {

// Words of different length never match, so a maker of two words such as "Silicon Labs" never
// equals one word of the product.
bool same_word(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

// Words that close most adapters' product names and tell nothing in a list of serial ports:
// "FT232R USB UART", "CP2102 USB to UART Bridge Controller".
constexpr const char* Generic_Words[] = {"USB",        "UART",      "Serial",  "to",  "Bridge",
                                         "Controller", "Converter", "Adapter", "Port"};

bool generic(const std::string& Word) {
    return std::any_of(std::begin(Generic_Words), std::end(Generic_Words),
                       [&](const char* G) { return same_word(Word, G); });
}

// Drops a first word equal to Maker, then cuts generic words from the end only. Maker "FTDI" with
// "FTDI FT232R USB UART" gives "FT232R", and "CP2102 USB to UART Bridge Controller" gives
// "CP2102". A generic word in the middle stays.
std::string short_product(const std::string& Maker, const std::string& Product) {
    std::vector<std::string> Words;
    std::istringstream In(Product);
    for (std::string Word; In >> Word;)
        Words.push_back(Word);
    if (!Words.empty() && same_word(Words.front(), Maker)) Words.erase(Words.begin());
    std::size_t Keep = Words.size();
    while (Keep > 0 && generic(Words[Keep - 1]))
        --Keep;
    if (Keep == 0) Keep = Words.size(); // "USB Serial" says more than nothing
    std::string Short;
    for (std::size_t I = 0; I < Keep; ++I)
        Short += (I ? " " : "") + Words[I];
    return Short;
}

} // namespace

// Maker "FTDI", Product "FT232R USB UART" and Serial "A50285BI" give "FTDI FT232R (A50285BI)".
std::string Adapter_Description(const TAdapter& Adapter) {
    if (Adapter.Vendor_Id.empty()) return Adapter.Driver;
    std::string Text = Adapter.Maker;
    const std::string Product = short_product(Adapter.Maker, Adapter.Product);
    if (!Product.empty()) Text += (Text.empty() ? "" : " ") + Product;
    // Only when neither maker nor product is known do the ids stand in, as in "USB 0403:6001".
    if (Text.empty()) Text = "USB " + Adapter.Vendor_Id + ":" + Adapter.Product_Id;
    if (!Adapter.Serial.empty()) Text += " (" + Adapter.Serial + ")";
    return Text;
}

// Each call builds a new TPortList from the two folders.
std::vector<TPortEntry> List_Ports(const std::string& Ports_Dir, const std::string& System_Root) {
    return TPortList(Ports_Dir, System_Root).List();
}

std::optional<std::string> Port_Path(const std::string& Port, const std::string& Ports_Dir,
                                     const std::string& System_Root) {
    return TPortList(Ports_Dir, System_Root).Path_Of(Port);
}
