// The update check reads whatever the web server (or anything posing as it) sends back.

#include "update_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QString Answer =
        QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const std::int32_t Version = Conv_Version(Answer);
    if (Version < -1 || Version > 9999) std::abort();
    // Blanks and line ends around the answer change nothing.
    if (Answer_Is_Newer(Answer) !=
        Answer_Is_Newer(QStringLiteral(" \r\n") + Answer + QStringLiteral("\r\n ")))
        std::abort();
    return 0;
}
