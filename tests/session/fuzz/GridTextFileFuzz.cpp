// libFuzzer harness for the table text reader: any bytes must read without a fault, and what a file
// reads as must survive a save and a second read.
#include "session/GridTextFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velbrin;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const GridRows rows = DecodeGridText(bytes);
    int columns = 0;
    for (const QStringList& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
    // Cells read back hold CR only in CR LF pairs and no '|', so they survive a save unchanged
    // (rows are padded to the widest row when saved).
    const GridRows again = DecodeGridText(EncodeGridText(rows, columns));
    if (again.size() != rows.size()) std::abort();
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c)
            if (again[r].value(c) != rows[r].value(c)) std::abort();
    return 0;
}
