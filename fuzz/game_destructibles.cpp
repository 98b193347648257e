// Destructible definitions ("destructibledef/fuzz") and their piece files
// ("destructiblepiece/<name>") as a mod brings them, loaded as a level
// loads them for an entity that names the definition (the slot its spawn
// assigns, then the model list that takes an instance and reads the
// definition with its pieces), then damaged as the game damages it: hits of
// each kind through the one damage road, on pieces chosen by the input, and
// blasts on its pieces by their distances.  The input is the definition,
// then "\n##\n"-separated parts: the piece files "destructiblepiece/p1",
// "p2", ... , the last part being the damage pass, one record of 8 bytes
// per step (damage as a 32-bit number, the means of death, the hit part,
// a blast flag and the blast's distance).  The models "crate" and "crate2"
// are there to be named.
#include "fuzz/fuzz.h"
#include "fuzz/game_harness.h"
#include "game/g_entity_local.h"
#include "physobjects/physobjects.h"
#include "tools/writers/anim_file_writer.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;
constexpr int MAX_PIECE_FILES = 6;
constexpr int MAX_STEPS = 16;

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    TestModelFile model = TestModel_ThreeBones();
    model.lods[0].name = "crate_lod0";
    const std::string modelBytes = model.Build().bytes, parts = TestParts_ThreeBones().Build().bytes;
    fuzz_mod = Fuzz_StartModFileSystem(
                   "fuzzdest",
                   {{"xmodel/crate", modelBytes}, {"xmodel/crate2", modelBytes}, {"xmodelparts/crate_lod0", parts}})
                   .mod;
}

void DamagePass(gentity *ent, const std::string &steps)
{
    gentity *attacker = &g_entities[ENTITYNUM_WORLD];
    for (size_t at = 0; at + 8 <= steps.size() && at < MAX_STEPS * 8; at += 8)
    {
        const auto *step = reinterpret_cast<const uint8_t *>(steps.data() + at);
        int32_t damage;
        std::memcpy(&damage, step, sizeof(damage));
        const int mod = step[4] % 20;
        const int hitPart = step[5] % 8;
        if (!ent->destructible)
            return;
        if (step[6] & 1)
        {
            const float origin[3] = {static_cast<float>(step[7]), 0.0f, 0.0f};
            Destructible_RadiusDamage(ent, origin, static_cast<float>(damage), static_cast<float>(damage) / 4.0f,
                                      256.0f, mod, attacker);
        }
        else
        {
            const float dir[3] = {1.0f, 0.0f, 0.0f}, point[3] = {0.0f, 0.0f, 8.0f};
            G_InflictDamage(ent, attacker, attacker, dir, point, damage, 0, mod, -1, 0, hitPart, 0, 0);
        }
    }
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    const std::string steps = parts.size() > 1 ? parts.back() : std::string();
    if (parts.size() > 1)
        parts.pop_back();
    if (parts.size() > MAX_PIECE_FILES + 1)
        parts.resize(MAX_PIECE_FILES + 1);
    Fuzz_WriteFile(fuzz_mod + "/destructibledef/fuzz", parts[0].data(), parts[0].size());
    for (size_t i = 1; i < parts.size(); i++)
    {
        Fuzz_WriteFile(fuzz_mod + "/destructiblepiece/p" + std::to_string(i), parts[i].data(), parts[i].size());
    }
    FuzzGameLevel_StartNowAndThen();
    Destructible_EnableAllPieces();
    gentity *ent = FuzzGameLevel::Entity(77);
    const int level = Fuzz_RunTrapped([&] {
        G_InitEntityRecord(ent);
        ent->s.eType = ET_SCRIPTMOVER;
        ent->health = 1000;
        ent->takedamage = 1;
        if (G_AssignDestructibleIndex(ent, "fuzz") < 0)
            Fuzz_Finding("the destructible got no slot");
        DObjModelEntry models[8] = {};
        Destructible_BuildModelList(ent, models, 1, 8);
        DamagePass(ent, steps);
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a destructible raised an error of level %d, not a drop", level);
    if (ent->destructible)
        Destructible_Free(ent->destructible);
    std::memset(static_cast<void *>(ent), 0, sizeof(*ent));
    Hunk_ClearAll();
}

std::string Step(int32_t damage, int mod, int part, bool blast, int distance)
{
    std::string step(8, '\0');
    std::memcpy(&step[0], &damage, sizeof(damage));
    step[4] = static_cast<char>(mod);
    step[5] = static_cast<char>(part);
    step[6] = blast ? '\1' : '\0';
    step[7] = static_cast<char>(distance);
    return step;
}

// The entity takes piece 0's health, and only an entity of 200 or more
// passes hits on to its pieces: the seeds' piece 0 has that much.
std::vector<std::string> Seeds()
{
    const std::string pass = Step(30, MOD_RIFLE_BULLET, 0, false, 0) + Step(60, MOD_EXPLOSIVE, 1, false, 0) +
                             Step(150, MOD_EXPLOSIVE, 0, true, 20) + Step(500, MOD_EXPLOSIVE, 2, true, 200) +
                             Step(40, MOD_PISTOL_BULLET, 2, false, 0);
    return {
        Fuzz_JoinParts({"DESTRUCTIBLEDEF\\pristineModel\\crate\\piece0\\p1\\piece0Health\\1000\\piece1\\p2"
                        "\\piece1Health\\50\\parentPiece1\\0\\parentDamage1\\50\\bulletDamageScale1\\0.5"
                        "\\explosiveDamageScale1\\2\\damageEntity0\\100\\pieceLabel1\\lid\\piece1AttachBone\\j_b"
                        "\\physConstraint1\\lid\\piece2\\p3\\piece2Health\\10\\explosiveDamageScale2\\4",
                        "DESTRUCTIBLEPIECE\\model\\crate\\breakHealth\\100\\modelD1\\crate2\\breakHealthD1\\50"
                        "\\explosiveDamageOnlyD1\\1\\breakNotifyD1\\cracked\\spawnModel1\\crate2",
                        "DESTRUCTIBLEPIECE\\model\\crate2\\breakHealth\\100\\breakHealthD1\\20\\loopSound\\hum",
                        "DESTRUCTIBLEPIECE\\model\\crate\\breakHealth\\100\\modelD1\\crate\\breakHealthD1\\60"
                        "\\modelD2\\crate2\\breakHealthD2\\30\\modelD3\\crate\\breakHealthD3\\10",
                        pass}),
        Fuzz_JoinParts({"DESTRUCTIBLEDEF\\piece0\\p1\\piece0Health\\250\\damageEntity0\\50",
                        "DESTRUCTIBLEPIECE\\model\\crate\\breakHealth\\100", pass}),
    };
}
}  // namespace

FUZZ_TARGET(game_destructibles, Run, Seeds);
