// The update check reads whatever the web server (or anything posing as it) sends back.

#include "ULanguage.h"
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
    const TCheck_Result Plain = Judge_Answer(Answer);
    const TCheck_Result Padded = Judge_Answer(QStringLiteral(" \r\n") + Answer + QStringLiteral("\r\n "));
    if (Plain.Kind != Padded.Kind || Plain.Version != Padded.Version) std::abort();
    // A newer version is named as one digit, a point and three digits.
    if (Plain.Newer() != (Plain.Version.size() == 5)) std::abort();
    // ... and it is the answer's end: nothing stands in for the point or follows the digits.
    if (Plain.Newer() && !Trim_Low(Answer).endsWith(Plain.Version)) std::abort();
    return 0;
}
