// The effects' files as a mod brings them.  The first byte of an input says
// which the rest is:
//   0  effect definition files: "\n##\n"-separated parts are the files
//      "fx/fz/0.efx", "fx/fz/1.efx", ... (at most eight), which may name each
//      other (and themselves) as the effects they run, emit or spawn on
//      death and impact; "fz/0" is looked up as a weapon or a map asks for
//      an effect, then "fz/1", and the loaded definitions are forgotten;
//   1  a flame table "weapons/mp/fuzz_ft" loaded as a flamethrower's weapon
//      loads it, then used once: an entity's stream fires for a burst of
//      frames and is released.
#include "effects/effects.h"
#include "effects/fx_local.h"
#include "fuzz/fuzz.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"

#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;
constexpr int MAX_EFFECT_FILES = 8;

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    fuzz_mod = Fuzz_StartModFileSystem("fuzzfx", {{"fx/misc/missing_fx.efx", "zqfx 2 { light; }"}}).mod;
    Flame_InitSystem();
}

void UseFlameTable(FlameTable *table, const std::string &how)
{
    FlameEmitterParams input{};
    input.firing = 1;
    input.angles[1] = 90.0f;
    input.scale[0] = input.scale[1] = input.scale[2] = 1.0f;
    input.table = table;
    input.damage = 12;
    input.damageDuration = 600.0f;
    input.damageInterval = 200.0f;
    int time = 1000;
    for (size_t i = 0; i < 12; i++)
    {
        const int step = i < how.size() ? static_cast<uint8_t>(how[i]) : 50;
        input.firing = i < 10;
        input.angles[0] = static_cast<float>(step % 90);
        Flame_UpdateEntityEmitter(3, &input, time);
        time += step;
    }
    Flame_FreeEntityEmitter(3);
    Flame_ResetPools();
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    std::vector<std::string> parts = Fuzz_SplitParts(data + 1, size - 1);
    int level;
    if (data[0] & 1)
    {
        Fuzz_WriteFile(fuzz_mod + "/weapons/mp/fuzz_ft", parts[0].data(), parts[0].size());
        const std::string how = parts.size() > 1 ? parts[1] : std::string();
        level = Fuzz_RunTrapped([&] {
            if (FlameTable *table = FlameTable_Load("mp", "fuzz_ft"))
                UseFlameTable(table, how);
        });
        Flame_ResetPools();
    }
    else
    {
        if (parts.size() > MAX_EFFECT_FILES)
            parts.resize(MAX_EFFECT_FILES);
        for (size_t i = 0; i < parts.size(); i++)
        {
            Fuzz_WriteFile(fuzz_mod + "/fx/fz/" + std::to_string(i) + ".efx", parts[i].data(), parts[i].size());
        }
        level = Fuzz_RunTrapped([] {
            FX_FindOrLoadEffectDef("fz/0");
            FX_FindOrLoadEffectDef("fz/1");
        });
        for (size_t i = 0; i < parts.size(); i++)
        {
            Fuzz_WriteFile(fuzz_mod + "/fx/fz/" + std::to_string(i) + ".efx", "", 0);
        }
        FX_ClearLoadedEffectDefs();
    }
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("an effects file raised an error of level %d, not a drop", level);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    const std::string spark = "zqfx 2\n"
                              "{\n"
                              "  name \"spark\";\n"
                              "  flags runRelToSpawn runRelToOffset spawnOffsetSphere;\n"
                              "  editorFlags spawnFrustumCull looping;\n"
                              "  spawnOrgX -2 4.5;\n"
                              "  spawnLooping 100 7;\n"
                              "  atlasBehavior startIndexed playOverLife;\n"
                              "  sizeGraph0 3 { { 0 0.5 1 1.5 } { 0 -1 1 0 } };\n"
                              "  rotGraph 1 { { 0 0 0.5 0 0.5 0 1 0 } { 0 0 1 1 } };\n"
                              "  efPriority 9;\n"
                              "  fxOnDeath \"fz/2\";\n"
                              "  spotLight;\n"
                              "}\n"
                              "{ flags runRelToSpawn; emission \"fz/1\"; trail { }; }\n"
                              "{ runner { \"fz/3\" \"fz/0\" }; }\n";
    const std::string flames = "FLAMETABLEFILE\\flameVar_streamChunkGravityStart\\-20\\flameVar_streamChunkSpeed\\800"
                               "\\flameVar_streamChunkStartSize\\4.5\\flameVar_streamChunkEndSize\\9"
                               "\\flameVar_streamChunkDistScalar\\0.25\\flameVar_streamChunkDuration\\0.9"
                               "\\flameVar_streamChunkSpawnFireMaxLifeFrac\\2\\flameVar_streamDripsChunkInterval\\100"
                               "\\flameVar_streamSmokeChunkInterval\\100\\flameVar_dripsLife\\1.5"
                               "\\flameVar_smokeOriginOffset\\3\\flameVar_collisionSpeedScale\\0.4"
                               "\\flameVar_collisionVolumeScale\\2\\smoke\\fx_smoke\\flameIgniteSound\\ignite"
                               "\\name\\fuzz_ft";
    return {
        '\0' + Fuzz_JoinParts({spark, "zqfx 2 { fxOnImpact \"fz/0\"; light; }",
                               "zqfx 2 { model { some_model }; sizeGraph0 1 { { 0 0.2 1 0.8 } { 0 0 1 1 } }; }",
                               "zqfx 2 { decal { $default }; runner { \"fz/3\" }; }"}),
        '\0' + Fuzz_JoinParts({"zqfx 2 { billboardSprite { }; sound { a b }; }", "zqfx 1 { light; }"}),
        '\1' + Fuzz_JoinParts({flames, std::string("\x0a\x14\x32\x00\x01\xff\x32\x32\x32\x32\x32\x32", 12)}),
        '\1' + std::string("FLAMETABLEFILE\\flameVar_streamChunkSpeed\\1000\\flameVar_streamChunkDuration\\1"),
    };
}
}  // namespace

FUZZ_TARGET(effects_files, Run, Seeds);
