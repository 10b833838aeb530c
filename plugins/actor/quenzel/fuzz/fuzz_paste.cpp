// libFuzzer target: any text a user may type as a configuration string. Reading it must stay
// within the text and end; what it reads must write a string that reads back the same.
#include "config.h"
#include "paste.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quenzel;
    // A user's text ends at its first NUL; the copy holds exactly the bytes given.
    const std::string text(reinterpret_cast<const char*>(data), size);
    paste_reset();
    PasteReport report;
    const QuenzelConfig* preset = paste_parsestring(text.c_str(), &report);
    if (report.unreadable >= long(size))
        std::abort();
    const std::string written = paste_genstring_of(*preset);
    if (written.size() >= 128)
        std::abort();
    PasteReport again;
    if (paste_genstring_of(*paste_parsestring(written.c_str(), &again)) != written ||
        !again.colour || again.unreadable >= 0)
        std::abort();
    return 0;
}
