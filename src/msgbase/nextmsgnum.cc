/*
 * Advances the message number kept as text in a counter file. An empty file starts the count at 1;
 * otherwise the stored number is read, raised by one and written back at the same place. `number`
 * is set after both the write and the close have succeeded, so on failure the caller's value is
 * unchanged.
 */
#include <cmath>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::msgbase {

int NEXTMSGNUM(const std::string& counter_name, int& number) {
    platform::BinaryFile counter;
    int result = counter.open(counter_name, true);
    if (result != 0) {
        return result;
    }
    int64_t length = 0;
    result = counter.size(length);
    if (result != 0) {
        return result;
    }
    int next = 1;
    std::string digits = "1      ";
    if (length > 0) {
        std::string stored;
        result = counter.read_at(1, kCounterSize, stored);
        if (result != 0) {
            return result;
        }
        // A stored "41" yields 42, and its two digits overwrite the old ones.
        const double value = std::nearbyint(support::read_number(stored) + 1);
        // NaN fails both range comparisons, so it is tested by itself before the cast to int.
        if (std::isnan(value) || value > kNumberLimit) {
            return kBaseFull;
        }
        if (value < 1) {
            return kDamaged;
        }
        next = static_cast<int>(value);
        // Only the digits: the number never shrinks, so the old digits are always covered.
        digits = std::to_string(next);
    }
    result = counter.write_at(1, digits);
    if (result == 0) {
        result = counter.close();
    }
    if (result == 0) {
        number = next;
    }
    return result;
}

}  // namespace parcelon::msgbase
