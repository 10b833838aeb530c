// What the kaleon command's tests share: a scratch folder per test, running the command in
// process, and reading what it wrote.
#ifndef KALEON_TOOLS_TEST_SUPPORT_HPP
#define KALEON_TOOLS_TEST_SUPPORT_HPP

#include "cli.hpp"
#include "image.hpp"

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kaleon_cli::testing_support {

namespace fs = std::filesystem;

// A fresh, empty folder per test, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number keeps test programs running at the same time apart. Leftovers of a
        // crashed run with the same number are cleared first.
        dir = fs::temp_directory_path() /
              ("kaleon_cli_" + std::string(test->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // gtest calls this after failed and skipped tests too.
    void TearDown() override { fs::remove_all(dir); }

    // Names only, without descending into subfolders. Sorted because directories are listed in no
    // fixed order; capitals come before small letters, so 'clip.MOV' stands before 'clip.mkv'.
    std::vector<std::string> entries(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Empty until SetUp has run, so fixtures that override it call TempDir::SetUp first.
    fs::path dir;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, so setenv() and request_stop() in a test reach it.
inline RunResult run_kaleon(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    Console console{out, err, false};
    const int status = run(args, console);
    return {status, out.str(), err.str()};
}

// Runs a shell command and returns what it printed on standard output.
inline std::string output_of(const std::string& command)
{
    // The command's exit status and its standard error are not returned. Callers who need them add
    // '2>&1; echo status=$?'. If the shell cannot be started the text is empty.
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

// The built command, beside the test program.
inline fs::path kaleon_command()
{
    // Found through the running program itself, so the current folder does not matter.
    return fs::read_symlink("/proc/self/exe").parent_path() / "kaleon";
}

// text in single quotes for the shell.
inline std::string shell_quoted(const std::string& text)
{
    // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline bool actor_built(const std::string& name)
{
    // Read as a single folder. Without the variable no actor counts as built, and tests skip.
    const char* dir = std::getenv("KALEON_ACTOR_PATH");
    return dir && fs::exists(fs::path(dir) / ("libactor_" + name + ".so"));
}

// Gives an empty string if the file cannot be opened.
inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline RgbImage read_png(const fs::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Set after the header is read, because that call fills in the file's own format; libpng then
    // converts to three bytes a pixel, the layout RgbImage holds.
    image.format = PNG_FORMAT_RGB;
    RgbImage out(static_cast<int>(image.width), static_cast<int>(image.height));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        << image.message;
    return out;
}

} // namespace kaleon_cli::testing_support

#endif
