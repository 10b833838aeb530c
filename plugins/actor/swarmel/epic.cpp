// The shape-file reader and the resampling of its polylines to the particle count.
#include "epic.h"
#include "etoile.h"

#include <kaleon/kaleon.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace swarmel {

float totLength;

namespace {

// A decimal integer with leading blanks and a sign; no digits give 0, values beyond an int
// are held to it.
int read_int(const std::string& text)
{
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return int(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
}

// Stores one point; the store keeps one entry free for the pen-up flag after the last point,
// and points beyond it are dropped.
void store_point(int x, int y, bool& pen_up)
{
    const int capacity = int(Centers2.size()) - 1;
    if (numCenters2 >= capacity)
        return;
    const FloatPoint q{float(x / 15 - 300), float(y / 15 - 200), 0};
    const int j = numCenters2;
    newline2[size_t(j)] = pen_up ? 1 : 0;
    if (!pen_up && j > 0) {
        const FloatPoint& prev = Centers2[size_t(j - 1)];
        const float dx = q.x - prev.x, dy = q.y - prev.y, dz = q.z - prev.z;
        totLength += fast_sqrt(dx * dx + dy * dy + dz * dz);
    }
    Centers2[size_t(j)] = q;
    newline2[size_t(j + 1)] = 0;
    pen_up = false;
    ++numCenters2;
}

// The points "(x,y)" of one line from position from on; a point cut off by the end of the
// line ends the reading.
void read_points(const std::string& line, size_t from, bool& pen_up)
{
    size_t pos = from;
    for (;;) {
        const size_t open = line.find('(', pos);
        if (open == std::string::npos)
            return;
        const size_t comma = line.find(',', open + 1);
        if (comma == std::string::npos)
            return;
        const size_t close = line.find(')', comma + 1);
        if (close == std::string::npos)
            return;
        store_point(read_int(line.substr(open + 1, comma - open - 1)),
                    read_int(line.substr(comma + 1, close - comma - 1)), pen_up);
        pos = close + 1;
    }
}

} // namespace

void parse_epic(const char* text, size_t size)
{
    totLength = 0;
    numCenters2 = 0;
    bool open = false;
    bool pen_up = false;
    std::string line;
    // Lines as fgets with a 255-byte buffer gives them: at most 254 characters at a time.
    for (size_t pos = 0; pos < size;) {
        size_t end = pos;
        while (end < size && end - pos < 254 && text[end] != '\n')
            ++end;
        if (end < size && end - pos < 254)
            ++end;
        line.assign(text + pos, end - pos);
        line.resize(std::strlen(line.c_str()));
        pos = end;
        if (line.compare(0, 9, "\\drawline") == 0) {
            open = true;
            pen_up = true;
            read_points(line, 9, pen_up);
        } else if (!line.empty() && line[0] != '\\') {
            if (open)
                read_points(line, 0, pen_up);
        } else if (!line.empty()) {
            open = false;
        }
    }
}

bool loadepic2(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Ending the process here would take the host down with it; a missing drawing costs
        // only this effect's shape.
        kal_log(KAL_LOG_CRITICAL, "unable to open the file %s", path.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    parse_epic(text.data(), text.size());
    if (numCenters2 == 0)
        kal_log(KAL_LOG_WARNING, "pas de points");
    return true;
}

void resample_epic()
{
    if (numCenters2 == 0 || ptsNum <= 0)
        return;
    const int limit = std::min(ptsNum, int(Centers.size()));
    numCenters = 0;
    Centers[0] = Centers2[0];
    numCenters = 1;
    for (int j = 1; j < numCenters2 && numCenters < limit; ++j) {
        const FloatPoint P0 = Centers2[size_t(j - 1)], P1 = Centers2[size_t(j)];
        if (newline2[size_t(j)]) {
            Centers[size_t(numCenters++)] = P1;
            continue;
        }
        const float dx = P1.x - P0.x, dy = P1.y - P0.y, dz = P1.z - P0.z;
        const float share = totLength > 0 ? fast_sqrt(dx * dx + dy * dy + dz * dz) / totLength * float(ptsNum) : 0.0f;
        const int n = share >= 0 && share < float(INT_MAX) ? int(share) : 0;
        for (int k = 1; k <= n && numCenters < limit; ++k) {
            const float a = float(n - k), b = float(k), N = float(n);
            Centers[size_t(numCenters++)] = {(a * P0.x + b * P1.x) / N, (a * P0.y + b * P1.y) / N,
                                             (a * P0.z + b * P1.z) / N};
        }
    }
}

void loadepic(const std::string& path)
{
    if (!loadepic2(path) || numCenters2 == 0)
        return;
    resample_epic();
}

} // namespace swarmel
