// The libFuzzer side of a fuzz program: hands each input to the one target
// linked in.  With IRONMARCH_FUZZ_SEEDS=<folder> in the environment the
// program writes the target's seed corpus there and exits instead.
#include "fuzz/fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static const FuzzTarget *fuzz_target;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (Fuzz_Targets().size() != 1)
    {
        std::fprintf(stderr, "a fuzz program links exactly one target (%zu linked)\n", Fuzz_Targets().size());
        std::exit(2);
    }
    fuzz_target = &Fuzz_Targets()[0];
    if (const char *folder = std::getenv("IRONMARCH_FUZZ_SEEDS"))
    {
        const std::vector<std::string> seeds = fuzz_target->seeds();
        for (size_t i = 0; i < seeds.size(); i++)
        {
            const std::string path = std::string(folder) + "/seed_" + std::to_string(i);
            Fuzz_WriteFile(path, seeds[i].data(), seeds[i].size());
        }
        std::printf("%s: %zu seeds written to %s\n", fuzz_target->name, seeds.size(), folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_target->entry(data, size);
    return 0;
}
