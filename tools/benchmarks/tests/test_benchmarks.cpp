/*
 * Checks the timing harness directly and the benchmark programs from outside, as child processes.
 * The harness tests call run_benchmark and make_random in this process and look at the report
 * text, the virtual table and the value range. The program tests build a shell command, pass it to
 * run(), and judge the exit status and the combined output it brings back. Tables of arguments
 * drive most of these: one for refused input and one for successful reports. The paths of the
 * programs and of the probe actors are macros that the build must define.
 */
#include "benchmark.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Adds up the requested runs instead of doing work, so a test can tell how many were asked for in
// total.
class CountingBench : public KN::Tools::Benchmark {
public:
    CountingBench() : Benchmark("DFTTest") {}
    void operator()(unsigned int runs) override { calls += runs; }
    unsigned int calls = 0;
};

// The report goes straight to std::cout, so the test swaps in its own stream buffer for the
// duration of the call.
TEST(Harness, ReportStartsWithNameAndRuns)
{
    CountingBench bench;
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    KN::Tools::run_benchmark(bench, 10);
    // The old buffer must be back before captured is destroyed, or std::cout would be left
    // pointing at a dead one. Doing it before the checks also keeps their messages out of the
    // captured text.
    std::cout.rdbuf(old);

    EXPECT_EQ(bench.calls, 10u);
    const std::string report = captured.str();
    // rfind with position 0 can match only at the very start, so this is a prefix test. It stops
    // before the measured time, which differs from run to run.
    EXPECT_EQ(report.rfind("-- DFTTest --\nTotal runs: 10\nTotal time: ", 0), 0u) << report;
    EXPECT_NE(report.find("us\nTime / run: "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 4), "us\n\n");
}

// Under the Itanium C++ ABI a pointer to a virtual member holds 1 + its byte offset in the
// virtual table, so slot 0 reads 1.
TEST(Harness, CallOperatorIsTheFirstVirtualSlot)
{
    auto call = &KN::Tools::Benchmark::operator();
    std::ptrdiff_t slot;
    // A member pointer is larger than one ptrdiff_t under this ABI. The copy takes its first word,
    // and the assertion makes sure it never reads past the object.
    static_assert(sizeof call >= sizeof slot);
    std::memcpy(&slot, &call, sizeof slot);
    EXPECT_EQ(slot, 1);
}

// Size 0 must give an empty container, and both bounds are checked: the lower one may occur, the
// upper one may not.
TEST(Harness, MakeRandomGivesValuesInRangeAndEmptyForZero)
{
    EXPECT_TRUE(KN::Tools::make_random<std::vector<float>>(0, 1, 0).empty());
    const auto values = KN::Tools::make_random<std::vector<float>>(-2, 2, 1000);
    ASSERT_EQ(values.size(), 1000u);
    for (float v : values) {
        EXPECT_GE(v, -2.0f);
        // The largest float below 1 is 1 - 2^-24. Mapped to this range it gives 4 - 2^-22 - 2 = 2
        // - 2^-22, which a float holds exactly, so rounding does not reach 2.
        EXPECT_LT(v, 2.0f);
    }
    // Each call seeds itself afresh, so two sets of 1000 values should differ. They would match if
    // both calls happened to draw the same seed, which is very unlikely.
    EXPECT_NE(values, KN::Tools::make_random<std::vector<float>>(-2, 2, 1000));
}

struct Outcome {
    // The exit code, or -1 if the command could not be started or did not end by a normal exit.
    // The tests expect 0 or 1, so -1 fails them all.
    int status;
    std::string output; // standard output and standard error together
};

// popen hands the command to the shell, so arguments split at spaces and a leading NAME=value sets
// the environment for that one program. The redirection merges standard error into the pipe, which
// lets tests find error messages and reports in one string.
Outcome run(const std::string& command)
{
    Outcome outcome{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> chunk;
    size_t n;
    // Reads until the end of the stream before pclose waits for the child. A child with more
    // output than the pipe holds would otherwise block on writing.
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        outcome.output.append(chunk.data(), n);
    // pclose returns a wait status, not an exit code, so the code has to be unpacked with the
    // macros from sys/wait.h.
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// bench_plugin_run over the host's probe actors instead of the real ones.
#define PLUGIN_RUN_PROBES "KALEON_ACTOR_PATH=" PROBE_ACTOR_DIR " " BENCH_PLUGIN_RUN_PATH

// One refused command line: the program, its arguments and a piece of text its output must
// contain. The pointers refer to string literals, which last for the whole run.
struct BadArguments {
    const char* program;
    const char* arguments;
    const char* message;
};

class ProgramRefuses : public testing::TestWithParam<BadArguments> {};

// The message may appear anywhere in the output, but the status must be exactly 1. A crash
// therefore fails the test even if the right text was printed first.
TEST_P(ProgramRefuses, WithMessageAndStatusOne)
{
    const BadArguments& c = GetParam();
    const Outcome outcome = run(std::string(c.program) + " " + c.arguments);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
}

// Rows that begin with "Exception caught:" also pin down the prefix put before the message; the
// others check the message alone. The order of arguments differs: bench_vectormath and
// bench_spectrum take the size before the runs, while the other programs take the runs first.
INSTANTIATE_TEST_SUITE_P(
    Benchmarks, ProgramRefuses,
    testing::Values(
        BadArguments{BENCH_TRANSITION_PATH, "0", "Exception caught: Number of runs is non-positive"},
        BadArguments{BENCH_TRANSITION_PATH, "5 slide_up 0 10", "Invalid dimensions specified"},
        BadArguments{BENCH_TRANSITION_PATH, "5 slide_up 12", "Invalid video depth specified"},
        BadArguments{BENCH_TRANSITION_PATH, "5 no_such_morph", "Cannot load morph no_such_morph"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "-3", "Number of runs is non-positive"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "5 no_such_actor",
                     "Exception caught: Cannot load actor 'no_such_actor"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "5 quenzel 7", "Invalid video depth specified"},
        BadArguments{BENCH_DEPTHCONV_PATH, "10 320 200 8 8",
                     "Exception caught: Bit depths are the same, Nothing to test!\n"},
        BadArguments{BENCH_DEPTHCONV_PATH, "10 320 200 8 9", "Invalid bit depths specified"},
        BadArguments{BENCH_DEPTHCONV_PATH, "10 -1 200", "Invalid dimensions specified"},
        BadArguments{BENCH_RESAMPLE_PATH, "10 100 100 32 cubic", "Invalid scaling method specified"},
        BadArguments{BENCH_RESAMPLE_PATH, "10 100 100 0 5", "Invalid dimensions specified"},
        BadArguments{BENCH_RESAMPLE_PATH, "0", "Number of runs is non-positive"},
        BadArguments{BENCH_ALPHAMIX_PATH, "10 64 64 20", "Invalid video depth specified"},
        BadArguments{BENCH_ALPHAMIX_PATH, "10 64 0", "Invalid dimensions specified"},
        BadArguments{BENCH_VECTORMATH_PATH, "-10 5", "must not be negative"},
        BadArguments{BENCH_SPECTRUM_PATH, "-1 5", "Size and number of runs must be positive"},
        BadArguments{BENCH_VECTORMATH_PATH, "16 0", "the number of runs must be positive"},
        BadArguments{BENCH_SPECTRUM_PATH, "256 0", "Size and number of runs must be positive"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "10 quenzel 0", "Invalid video depth specified"},
        // Surfaces too large for the host to make (over 2^40 bytes at any depth).
        BadArguments{BENCH_DEPTHCONV_PATH, "3 100000 100000000 24 16",
                     "Exception caught: Cannot create a 100000x100000000 24-bit surface"},
        BadArguments{BENCH_RESAMPLE_PATH, "3 100000 100000000",
                     "Exception caught: Cannot create a 100000x100000000 32-bit surface"},
        BadArguments{BENCH_ALPHAMIX_PATH, "3 100000 100000000 16",
                     "Exception caught: Cannot create a 100000x100000000 16-bit surface"},
        BadArguments{BENCH_TRANSITION_PATH, "3 slide_up 100000 100000000",
                     "Exception caught: Cannot create a 100000x100000000 32-bit surface"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "3 quenzel 100000 100000000",
                     "Exception caught: Cannot create a 100000x100000000 8-bit surface"},
        BadArguments{BENCH_PLUGIN_RUN_PATH, "3 quenzel 100000 100000",
                     "Exception caught: Cannot create a 100000x100000 8-bit surface"},
        BadArguments{PLUGIN_RUN_PROBES, "3 failinit",
                     "Exception caught: actor 'failinit' cannot run: its init failed"},
        BadArguments{PLUGIN_RUN_PROBES, "3 nodepth",
                     "Exception caught: Actor 'nodepth' declares no depth to render at"}));

// One accepted command line and the exact text its output must start with.
struct GoodArguments {
    const char* program;
    const char* arguments;
    const char* first_lines;
};

class ProgramReports : public testing::TestWithParam<GoodArguments> {};

// The prefix test covers standard error too, so a warning printed ahead of the report makes a row
// fail. Text after the first two lines is not checked.
TEST_P(ProgramReports, ItsBenchmarks)
{
    const GoodArguments& c = GetParam();
    const Outcome outcome = run(std::string(c.program) + " " + c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(outcome.output.rfind(c.first_lines, 0), 0u) << outcome.output;
}

// The row "0 2" covers empty vectors, which bench_vectormath accepts. Twelve morph runs are enough
// to pass the ten steps from 0 to 1, so the last two run at full progress.
INSTANTIATE_TEST_SUITE_P(
    Benchmarks, ProgramReports,
    testing::Values(
        GoodArguments{BENCH_VECTORMATH_PATH, "64 3", "-- MulFloatsFloats --\nTotal runs: 3\n"},
        GoodArguments{BENCH_VECTORMATH_PATH, "0 2", "-- MulFloatsFloats --\nTotal runs: 2\n"},
        GoodArguments{BENCH_SPECTRUM_PATH, "256 4", "-- DFTTest --\nTotal runs: 4\n"},
        GoodArguments{BENCH_DEPTHCONV_PATH, "3 33 17 8 32", "-- VideoConvertDepthBench --\nTotal runs: 3\n"},
        GoodArguments{BENCH_RESAMPLE_PATH, "5 100 100", "-- VideoScaleBench --\nTotal runs: 5\n"},
        GoodArguments{BENCH_RESAMPLE_PATH, "2 100 100 16 nearest", "-- VideoScaleBench --\nTotal runs: 2\n"},
        GoodArguments{BENCH_ALPHAMIX_PATH, "3 65 33", "-- VideoAlphaBlendBench --\nTotal runs: 3\n"},
        GoodArguments{BENCH_TRANSITION_PATH, "12 alphablend 31 17", "-- MorphBench --\nTotal runs: 12\n"},
        GoodArguments{BENCH_TRANSITION_PATH, "12 slide_left 31 17 8", "-- MorphBench --\nTotal runs: 12\n"},
        GoodArguments{PLUGIN_RUN_PROBES, "2 glprobe 48 32", "-- ActorBench --\nTotal runs: 2\n"}));

TEST(Benchmarks, VectormathRunsAllFourInOrder)
{
    const Outcome outcome = run(std::string(BENCH_VECTORMATH_PATH) + " 16 1");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const auto a = outcome.output.find("-- MulFloatsFloats --");
    const auto b = outcome.output.find("-- DenormNegBench --");
    const auto c = outcome.output.find("-- ComplexNormBench --");
    const auto d = outcome.output.find("-- ComplexScaledNormBench --");
    // Checking d alone is enough. A missing title yields npos, the largest value, so if a, b or c
    // were missing, one of the comparisons below would fail.
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

// The parameter is an actor's short name, used both for its library file and as the program's
// argument.
class PluginRun : public testing::TestWithParam<const char*> {};

TEST_P(PluginRun, RunsEveryBuiltActor)
{
    const char* dir = std::getenv("KALEON_ACTOR_PATH");
    // Looks in the directory named by KALEON_ACTOR_PATH, or in the current one if it is unset. The
    // child inherits the same variable.
    const std::string library = std::string(dir ? dir : ".") + "/libactor_" + GetParam() + ".so";
    // An actor whose library cannot be read is skipped rather than failed, so a partial build can
    // still pass.
    if (access(library.c_str(), R_OK) != 0)
        GTEST_SKIP() << library << " is not built";
    const Outcome outcome =
        run(std::string(BENCH_PLUGIN_RUN_PATH) + " 3 " + GetParam() + " 64 48");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(outcome.output.rfind("-- ActorBench --\nTotal runs: 3\n", 0), 0u) << outcome.output;
}

// Plug-ins learn their parameter values only from events: the program queues the defaults, as
// kaleon render does. The probe reports each event through the host log.
TEST(Benchmarks, PluginRunHandsTheActorItsParameterDefaults)
{
    const Outcome outcome = run(PLUGIN_RUN_PROBES " 2 probe 32 32 --kaleon-verbosity=0");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // Searches the whole output instead of its start, because the probe's log lines share the
    // stream with the report. The expected defaults are level 3 and speed 0.5.
    EXPECT_NE(outcome.output.find("probe: param level=3"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("probe: param speed=0.5"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("-- ActorBench --\nTotal runs: 2\n"), std::string::npos);
}

// Each name becomes a test of its own, so one missing or failing actor does not hide the results
// of the others. A new actor has to be added here to be covered.
INSTANTIATE_TEST_SUITE_P(Actors, PluginRun,
                         testing::Values("tundral", "quenzel", "sorvane", "moriv", "pimbly",
                                         "zembra"));

} // namespace
