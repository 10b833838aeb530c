// The fuzzing corpora replayed: every input the fuzzers kept goes through both readers again,
// under the sanitizers in the asan build.
#include "epic.h"
#include "fixture.h"
#include "fuzz/frame_cost.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace swarmel::test {
namespace {

// Reads each file of one reader's corpus folder whole and in binary mode, so that the bytes reach
// the reader unchanged. The order of the inputs is whatever the directory gives.
std::vector<std::string> corpus(const char* reader)
{
    std::vector<std::string> inputs;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(SWARMEL_FUZZ_CORPUS) + "/" + reader)) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return inputs;
}

using FuzzCorpus = EngineTest;

TEST_F(FuzzCorpus, EffectFilesStayWithinTheArrays)
{
    const std::vector<std::string> inputs = corpus("parameters");
    // An empty folder would let the loop below pass without testing anything.
    ASSERT_GT(inputs.size(), 10u);
    LogCapture quiet;
    for (const std::string& text : inputs) {
        reset_engine();
        if (!load(text))
            continue;
        ASSERT_GE(ptsNum, 0);
        ASSERT_LE(ptsNum, particle_capacity());
        ASSERT_LE(numCenters, particle_capacity());
        // Inputs whose frames would cost too much are checked for their counts only, which keeps
        // the replay short.
        if (heaviest_frame() <= 20000) {
            // From a fresh engine, etoileLoop() complains of a too small size and reads the
            // installed file; a size of 1 keeps the frame on the fuzzed effect.
            if (p.size < 1e-6f)
                p.size = 1;
            etoileLoop();
        }
    }
}

TEST_F(FuzzCorpus, ShapeFilesStayWithinTheStore)
{
    const std::vector<std::string> inputs = corpus("epic");
    ASSERT_GT(inputs.size(), 10u);
    for (const std::string& text : inputs) {
        parse_epic(text.data(), text.size());
        ASSERT_LT(numCenters2, particle_capacity());
        for (int particles : {1, 37, 2000}) {
            ptsNum = particles;
            // Clears the count of the round before, so that 2000 targets cannot be held against
            // the limit of 1.
            numCenters = 0;
            resample_epic();
            ASSERT_LE(numCenters, particles);
        }
    }
}

} // namespace
} // namespace swarmel::test
