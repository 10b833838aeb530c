// Small fixtures for Swarmel's tests: the host's headless OpenGL context, the engine back at
// its start, and the host's log captured.
// Module state carries over between tests, as it does in the plug-in; each test sets what it
// relies on.
#pragma once

#include "beatdetector.h"
#include "etoile.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <kaleon/gl_context.hpp>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swarmel::test {

// One context for the whole test program, the host's headless one: the plug-in's texture
// lives in it.
class HeadlessGL {
public:
    static HeadlessGL& get()
    {
        static HeadlessGL gl;
        return gl;
    }

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }

    void resize(int width, int height)
    {
        if (context_ && (width != context_->get_width() || height != context_->get_height())) {
            context_->resize(width, height);
            glViewport(0, 0, width, height);
        }
    }

    // The frame as a 32-bit surface's bytes (blue, green, red, alpha), top row first.
    std::vector<uint8_t> pixels() const
    {
        const int w = context_->get_width(), h = context_->get_height();
        KN::VideoPtr frame = KN::Video::create(w, h, KAL_VIDEO_DEPTH_32BIT);
        context_->read_pixels(*frame);
        const auto* bytes = static_cast<const uint8_t*>(frame->get_pixels());
        std::vector<uint8_t> out;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), bytes + long(y) * frame->get_pitch(),
                       bytes + long(y) * frame->get_pitch() + 4L * w);
        return out;
    }

private:
    HeadlessGL()
    {
        context_ = KN::GLContext::create(640, 480, nullptr, &error_);
        if (context_)
            context_->make_current();
    }

    std::unique_ptr<KN::GLContext> context_;
    std::string error_;
};

// Collects the host's log lines while alive.
class LogCapture {
public:
    struct Line {
        int severity;
        std::string text;
    };
    LogCapture() { kal_log_set_handler(&LogCapture::handle, this); }
    ~LogCapture() { kal_log_set_handler(nullptr, nullptr); }
    std::vector<Line> lines;

    bool has(const std::string& text) const
    {
        for (const Line& l : lines)
            if (l.text == text)
                return true;
        return false;
    }

private:
    static void handle(int severity, const char*, int, const char*, const char* message, void* self)
    {
        static_cast<LogCapture*>(self)->lines.push_back({severity, message});
    }
};

// The engine as a fresh process has it, with the particle arrays allocated and the square-root
// table built; random numbers from a fixed seed.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kal_set_seed(1234);
        build_fast_sqrt_table();
        reset_engine();
        allocParts();
    }
    void TearDown() override { reset_engine(); }

    // Reads effects from text; false with the reason logged when rejected.
    bool load(const std::string& text) { return load_parameters_text(text.data(), text.size()); }
};

} // namespace swarmel::test
