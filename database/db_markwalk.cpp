// Mark walks: an asset in use keeps in use everything it refers to (the
// assets of its `asset` and `sound` fields and its script strings), so that
// releasing zones and dropping unused default copies spare them.
#include "database/db_local.h"

#include <cstring>

namespace
{
// The parts of a sound alias (184 bytes) and of its sound file that the
// walk reads: the file at offset 20 of the alias; the file's type byte and,
// for a loaded file, its loaded sound at offset 4.
constexpr int SND_ALIAS_SIZE = 184;
constexpr int SND_ALIAS_FILE_OFFSET = 20;
constexpr int SND_FILE_LOADED_OFFSET = 4;
constexpr uint8_t SND_FILE_TYPE_LOADED = 1;

const void *DB_LoadPointerAt(const void *record, int offset)
{
    const void *value;
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof(value));
    return value;
}
}  // namespace

void DB_MarkSoundTree(const SoundAliasList *sound)
{
    if (!DB_IsPoolRecord(ASSET_TYPE_SOUND, sound))
        return;
    DB_MarkXAssetInUse(ASSET_TYPE_SOUND, sound);
    if (!sound->head)
        return;
    const auto *aliases = reinterpret_cast<const uint8_t *>(sound->head);
    for (int32_t i = 0; i < sound->count; i++)
    {
        const void *file = DB_LoadPointerAt(aliases + static_cast<size_t>(i) * SND_ALIAS_SIZE, SND_ALIAS_FILE_OFFSET);
        if (!file || *static_cast<const uint8_t *>(file) != SND_FILE_TYPE_LOADED)
            continue;
        const void *loaded = DB_LoadPointerAt(file, SND_FILE_LOADED_OFFSET);
        if (loaded && DB_IsPoolRecord(ASSET_TYPE_LOADED_SOUND, loaded))
            DB_MarkXAssetInUse(ASSET_TYPE_LOADED_SOUND, loaded);
    }
}

void DB_MarkAssetTree(int type, const void *header)
{
    const int poolType = type == ASSET_TYPE_COL_MAP_SP ? ASSET_TYPE_COL_MAP_MP : type;
    if (!header || !DB_IsPoolRecord(poolType, header))
        return;
    switch (type)
    {
    case ASSET_TYPE_PHYSCONSTRAINTS:
        DB_MarkPhysConstraintsTree(static_cast<const PhysConstraints *>(header));
        break;
    case ASSET_TYPE_DESTRUCTIBLEDEF:
        DB_MarkDestructibleDefTree(static_cast<const DestructibleDef *>(header));
        break;
    case ASSET_TYPE_XANIM:
        DB_MarkXAnimTree(static_cast<const XAnimClip *>(header));
        break;
    case ASSET_TYPE_XMODEL:
        DB_MarkXModelTree(static_cast<const XModel *>(header));
        break;
    case ASSET_TYPE_MATERIAL:
        DB_MarkMaterialTree(static_cast<const Material *>(header));
        break;
    case ASSET_TYPE_SOUND:
        DB_MarkSoundTree(static_cast<const SoundAliasList *>(header));
        break;
    case ASSET_TYPE_WEAPON:
        DB_MarkWeaponTree(static_cast<const WeaponDef *>(header));
        break;
    case ASSET_TYPE_FX:
        DB_MarkFxTree(static_cast<const FxDef *>(header));
        break;
    case ASSET_TYPE_IMPACTFX:
        DB_MarkImpactFxTree(static_cast<const FxImpactTable *>(header));
        break;
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
        DB_MarkClipMapTree(header);
        break;
    case ASSET_TYPE_GAME_MAP_MP:
        DB_MarkGameMapTree(static_cast<const GameMap *>(header));
        break;
    case ASSET_TYPE_GFX_MAP:
        DB_MarkGfxWorldTree(static_cast<const GfxWorld *>(header));
        break;
    case ASSET_TYPE_LIGHTDEF:
        DB_MarkLightDefTree(static_cast<const LightDef *>(header));
        break;
    case ASSET_TYPE_FONT:
        DB_MarkFontTree(static_cast<const Font *>(header));
        break;
    case ASSET_TYPE_MENUFILE:
        DB_MarkMenuListTree(static_cast<const MenuList *>(header));
        break;
    case ASSET_TYPE_MENU:
        DB_MarkMenuTree(static_cast<const Menu *>(header));
        break;
    default:
        // Records without references mark only their own entry.
        DB_MarkXAssetInUse(type, header);
        break;
    }
}
