// Every fuzz target in the ordinary suite: its seed corpus and every input
// kept under fuzz/crashes/<target>/ (what a fuzz run found, once mended) run
// through the same entry the fuzzer calls.  One test per target, so that
// each runs in a process of its own, as under the fuzzer.
#include "fuzz/fuzz.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> KeptInputs(const std::string &target)
{
    std::vector<std::string> paths;
    const std::string folder = std::string(IRONMARCH_FUZZ_CRASHES) + "/" + target;
    if (DIR *dir = opendir(folder.c_str()))
    {
        while (const dirent *entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                paths.push_back(folder + "/" + entry->d_name);
        }
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void RunInput(const FuzzTarget &target, const std::string &what, const std::string &bytes)
{
    try
    {
        target.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    catch (const FuzzFinding &finding)
    {
        ADD_FAILURE() << target.name << ", " << what << ": " << finding.what;
    }
}

class FuzzRegression : public ::testing::Test
{
public:
    explicit FuzzRegression(const FuzzTarget *target) : target_(target) {}

    void TestBody() override
    {
        Fuzz_SetUnderTestSuite(true);
        const std::vector<std::string> seeds = target_->seeds();
        EXPECT_FALSE(seeds.empty()) << target_->name << " has no seed corpus";
        for (size_t i = 0; i < seeds.size(); i++)
            RunInput(*target_, "seed " + std::to_string(i), seeds[i]);
        for (const std::string &path : KeptInputs(target_->name))
            RunInput(*target_, path, ReadWholeFile(path));
    }

private:
    const FuzzTarget *target_;
};
}  // namespace

int main(int argc, char **argv)
{
    for (const FuzzTarget &target : Fuzz_Targets())
    {
        ::testing::RegisterTest("FuzzRegression", target.name, nullptr, nullptr, __FILE__, __LINE__,
                                [&target]() -> ::testing::Test * { return new FuzzRegression(&target); });
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
