// Song information delivered with new-song events.
#ifndef KALEON_HOST_SONGINFO_HPP
#define KALEON_HOST_SONGINFO_HPP

#include <kaleon/kaleon.h>

#include <optional>
#include <string>

namespace KN {

class SongInfo {
public:
    explicit SongInfo(int type = KAL_SONGINFO_TYPE_NULL) : type(type) {}
    int type;
    // Stays -1 until a length is set, which keeps an unset length distinct from a length of 0.
    long length_ms = -1;
    long elapsed_ms = 0;
    // An absent text is distinct from an empty one.
    std::optional<std::string> simple_name;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> song;
};

} // namespace KN

#endif
