// Golden frame checksums: every actor at every depth it has, drawn from a fixed input, size and
// seed, gives the same frames as when the checksums were written. They guard the speed work
// (vector kernels, row bands, the threaded output stage) against changing a single byte.
//
// A change that alters pixels on purpose regenerates them with `update_golden_frames` and says
// why in its commit message.
#ifndef KALEON_TESTS_GOLDEN_FRAMES_HPP
#define KALEON_TESTS_GOLDEN_FRAMES_HPP

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace golden {

struct Case {
    const char* actor;
    int depth; // 8 or 32
};

inline constexpr Case kCases[] = {{"tundral", 8}, {"quenzel", 8}, {"sorvane", 8},
                                  {"moriv", 8},   {"moriv", 32},  {"pimbly", 8},
                                  {"pimbly", 32}, {"zembra", 8}};

// The input: the first seconds of the demo music through the automatic gain, as `kaleon
// render` gives it. The size is odd enough to leave tails after any vector width or band split.
inline constexpr int kWidth = 322;
inline constexpr int kHeight = 202;
inline constexpr int kFps = 20;
inline constexpr int kFrames = 100; // 5 s: the opening chords and the groove's first bar
inline constexpr uint32_t kSeed = 7;

// "tundral/8": the key of a case in the checksum file.
std::string key(const Case& c);

// CRC-32 of each frame's 32-bit picture (visible bytes, row by row), in order. as_shown: the
// frames as the live player puts them on screen, 8-bit ones converted from the actor's own
// surface straight into pixels rows apart by more than a row.
std::vector<uint32_t> render_checksums(const Case& c, bool as_shown = false);

// The checksum file: one line per case, "actor/depth" then the frames' checksums in hex.
using Table = std::map<std::string, std::vector<uint32_t>>;
Table read_table(std::istream& in);
void write_table(std::ostream& out, const Table& table);

} // namespace golden

#endif
