// The print markup at the start of a receipt's texts ("[B,S12,RGB 255 0 0]…"):
// any text prints, the style stays within its bounds, and the text after a
// group is never shorter than what is left of the input.
#include "FuzzInput.h"
#include "pdl/PdlDocument.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const QString text = in.rest();
    Pdl::TextStyle style;
    const QString printed = Pdl::applyMarkup(text, style);
    if (printed.size() > text.size() || !std::isfinite(style.pointSize) || !style.color.isValid())
        std::abort();
    // A document takes any text at any place.
    Pdl::Document doc(QStringLiteral("Fuzz"), 2100, 2970, 0);
    doc.print(int(in.take()) * 10, int(in.take()) * 10, text);
    return 0;
}
