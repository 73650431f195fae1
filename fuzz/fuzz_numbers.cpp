// Number texts as the user types them: decimal comma, thousands points,
// signs, exponents, integers. Whatever the text, the readers answer a value
// or nothing; a value read is written and read back to the same value.
#include "FuzzInput.h"
#include "db/NumText.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in{data, size};
    const int precision = 1 + in.take() % 18;
    const int decimals = in.take() % 20;
    const QString text = in.rest();

    if (const auto v = NumText::parseFloat(text)) {
        if (std::isfinite(double(*v))) {
            const QString shown = NumText::formatGeneral(*v, 18);
            const auto again = NumText::parseFloat(shown);
            if (!again || (*again != *v && std::fabs(double(*again - *v)) > std::fabs(double(*v)) * 1e-15L))
                std::abort(); // a number written is read back
            NumText::formatGeneral(*v, precision);
            NumText::formatFixed(*v, decimals);
        }
    }
    if (const auto i = NumText::parseInt(text)) {
        const auto again = NumText::parseInt(QString::number(*i));
        if (!again || *again != *i)
            std::abort();
    }
    return 0;
}
