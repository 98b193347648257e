// The arena's crate, "crate_sample": a box 32 wide and 32 high standing on
// its origin.  Its hit box stands for no hit location, so bullets pass
// through it; the arena's destructible crate wears it at every stage, and the
// box the map script drops is one too.  Sample_AddDestructible writes a
// destructible definition the engine loaded from its files as a zone asset.
#include "tools/sample/sample.h"

#include "database/database.h"
#include "database/db_records.h"
#include "tools/writers/zone_writer.h"

#include <map>
#include <stdexcept>
#include <string>

TestXModel Sample_CrateModel()
{
    TestXModel crate;
    crate.name = SAMPLE_CRATE_MODEL;
    crate.radius = 28.0f;
    // name, parent, offset from the parent, hit location, hit box
    crate.bones = {{"tag_origin", -1, {0, 0, 0}, 0, {-16, -16, 0}, {16, 16, 32}}};
    return crate;
}

namespace
{
ZoneTestText Text(const char *text)
{
    if (!text || !text[0])
        return std::nullopt;
    return std::string(text);
}
}  // namespace

void Sample_AddDestructible(ZoneTestWriter &zone, const DestructibleDef &def,
                            const std::map<std::string, ZoneTestAsset> &models)
{
    const std::string name = def.name ? def.name : "";
    auto model = [&](const XModel *field) {
        if (!field)
            return ZoneTestAsset();
        const std::string modelName = field->name ? field->name : "";
        const auto found = models.find(modelName);
        if (found == models.end())
            throw std::runtime_error("destructible " + name + ": the model " + modelName + " is not in the zone");
        return found->second.Ref();
    };
    ZoneTestDestructibleDef stored;
    stored.name = name;
    stored.pristineModel = model(def.pristineModel);
    stored.clientOnly = def.clientOnly;
    for (int p = 0; p < def.numPieces; p++)
    {
        const DestructiblePiece &piece = def.pieces[p];
        // Effects, constraint sets and script-string names need assets and
        // strings of their own, which no sample destructible has.
        if (piece.physConstraint || piece.burnEffect || (piece.attachBone && piece.attachBone[0]) || piece.pieceLabel)
            throw std::runtime_error("destructible " + name +
                                     ": sample pieces have no constraint sets, burn effects, attach bones or labels");
        ZoneTestDestructiblePiece out;
        for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
        {
            const DestructibleStage &stage = piece.stages[s];
            if (stage.breakEffect)
                throw std::runtime_error("destructible " + name + ": sample pieces have no break effects");
            ZoneTestDestructibleStage &to = out.stages[s];
            to.model = model(stage.model);
            to.breakHealth = stage.breakHealth;
            to.explosiveDamageOnly = stage.explosiveDamageOnly;
            to.breakNotify = Text(stage.breakNotify);
            to.loopSound = Text(stage.loopSound);
            to.spawnModels[0] = model(stage.spawnModel1);
            to.spawnModels[1] = model(stage.spawnModel2);
            to.spawnModels[2] = model(stage.spawnModel3);
        }
        out.parentPiece = piece.parentPiece;
        out.parentDamage = piece.parentDamage;
        out.bulletDamageScale = piece.bulletDamageScale;
        out.explosiveDamageScale = piece.explosiveDamageScale;
        out.damageEntity = piece.damageEntity;
        out.health = piece.health;
        stored.pieces.push_back(out);
    }
    zone.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, ZoneTest_DestructibleDef(stored));
}
