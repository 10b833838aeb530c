// Where rendered frames go. The render pipeline hands every frame, as RGB, to each sink in turn;
// a sink checks that it can write when it is made, before any frame is rendered.
#ifndef KALEON_TOOLS_FRAME_SINK_HPP
#define KALEON_TOOLS_FRAME_SINK_HPP

#include "image.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kaleon_cli {

struct FrameInfo {
    int64_t index = 0;       // 0 for the first rendered frame
    double seconds = 0.0;    // position of the frame in the input
    std::string_view actor;  // registered name of the actor that drew it
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before the first frame, with the length of the render (below 0: unknown, a stream).
    virtual void begin(int64_t /*total_frames*/) {}
    virtual void write(const RgbImage& image, const FrameInfo& info) = 0;
    // After the last frame.
    virtual void finish() = 0;
};

// PNG files frame_00000.png, frame_00001.png, ... in a folder (made when missing), named by
// frame index; with every > 1 only frames 0, every, 2 × every, ... are written. A folder that
// already holds frame files is refused (Error naming them) unless overwrite is given: then
// exactly those files are removed when the render begins, so no old frame stays beside new ones.
class PngFrameSink final : public FrameSink {
public:
    PngFrameSink(std::filesystem::path folder, int every, bool overwrite = false);
    void begin(int64_t total_frames) override;
    void write(const RgbImage& image, const FrameInfo& info) override;
    void finish() override {}
    int64_t written() const { return m_written; }

    static std::string file_name(int64_t number);
    // True for the names file_name() gives: frame_ and at least five digits, .png.
    static bool is_frame_file(const std::string& name);

private:
    std::filesystem::path m_folder;
    int m_every;
    std::vector<std::filesystem::path> m_old_frames;
    int64_t m_written = 0;
};

// One PNG with a grid of thumbnails of evenly spaced frames, each labelled with its time and the
// actor that drew it. When the length is unknown, every stride-th frame is kept, the stride
// doubling whenever twice the thumbnails shown are held, and the sheet picks evenly among them.
class ContactSheetSink final : public FrameSink {
public:
    static constexpr int kColumns = 4;
    static constexpr int kMaxThumbnails = 16;
    static constexpr int kMaxThumbnailWidth = 240;

    explicit ContactSheetSink(std::filesystem::path path);
    void begin(int64_t total_frames) override;
    void write(const RgbImage& image, const FrameInfo& info) override;
    void finish() override;

    // Indices of the frames shown for a render of total frames, in order.
    static std::vector<int64_t> chosen_frames(int64_t total);
    // The time label under a thumbnail: "m:ss.s".
    static std::string time_label(double seconds);

private:
    struct Thumbnail {
        RgbImage image;
        double seconds = 0.0;
        std::string actor;
    };
    std::filesystem::path m_path;
    std::vector<int64_t> m_wanted;
    std::vector<Thumbnail> m_thumbnails;
    bool m_unknown_length = false;
    int64_t m_stride = 1;
};

// Box-filtered reduction of src to width × height (both no larger than src's).
RgbImage shrink(const RgbImage& src, int width, int height);

} // namespace kaleon_cli

#endif
