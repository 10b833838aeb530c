// Regenerates the golden frame checksums: `update_golden_frames [FILE]` (default: the file the
// test reads, in the source tree). Run it only for a change that alters pixels on purpose.
#include "golden_frames.hpp"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : KALEON_GOLDEN_FRAMES_FILE;
    golden::Table table;
    for (const golden::Case& c : golden::kCases) {
        std::cerr << golden::key(c) << '\n';
        table[golden::key(c)] = golden::render_checksums(c);
    }
    std::ofstream out(path);
    golden::write_table(out, table);
    if (!out) {
        std::cerr << "update_golden_frames: cannot write " << path << '\n';
        return 1;
    }
    std::cerr << "wrote " << path << '\n';
    return 0;
}
