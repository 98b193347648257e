// Zone readers of sound alias lists, loaded sounds and the sound-driver
// globals.  The server plays no sound; alias lists are loaded because
// weapons, effects and menus name them.
#include "database/db_local.h"

namespace
{
constexpr uint32_t PRIMED_DATA_ALIGN_MINUS_ONE = 2047;

void DB_LoadPrimedSound(PrimedSound *primed)
{
    DB_StreamLoadString(&primed->name);
    // The primed start of a file lives in the large block.
    DB_StreamPushBlock(XFILE_BLOCK_LARGE);
    DB_StreamLoadArray(DB_PointerField(&primed->data), PRIMED_DATA_ALIGN_MINUS_ONE, primed->size, 1);
    DB_StreamPopBlock();
}

void DB_LoadSoundFile(SoundFile *file)
{
    SoundFileVariant *variant = DB_SoundFileVariant(file);
    if (*reinterpret_cast<const uint8_t *>(file) == SOUND_FILE_LOADED)
    {
        DB_StreamLoadAsset(ASSET_TYPE_LOADED_SOUND, &variant->loadSnd);
        return;
    }
    StreamedSound &stream = variant->streamSnd;
    DB_StreamLoadString(&stream.dir);
    DB_StreamLoadString(&stream.fileName);
    if (auto *primed = static_cast<PrimedSound *>(
            DB_StreamLoadArrayOrOffset(DB_PointerField(&stream.primeSnd), 3, 1, sizeof(PrimedSound))))
        DB_LoadPrimedSound(primed);
}

void DB_LoadSoundAlias(SoundAlias *alias)
{
    DB_StreamLoadString(&alias->aliasName);
    for (const char *&text : alias->strings)
        DB_StreamLoadString(&text);
    auto *file =
        static_cast<SoundFile *>(DB_StreamLoadArrayOrOffset(DB_PointerField(&alias->soundFile), 3, 1, SOUND_FILE_SIZE));
    if (file)
    {
        DB_LoadSoundFile(file);
    }
    else if (alias->soundFile && *reinterpret_cast<const uint8_t *>(alias->soundFile) == SOUND_FILE_LOADED)
    {
        // A file placed earlier: the mark walk follows its loaded sound.
        DB_StreamCheckSharedAssets(ASSET_TYPE_LOADED_SOUND,
                                   reinterpret_cast<void *const *>(&DB_SoundFileVariant(alias->soundFile)->loadSnd), 1);
    }
}

void DB_LoadSoundRecord(void *record)
{
    auto *list = static_cast<SoundAliasList *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&list->aliasName);
    auto *aliases = static_cast<SoundAlias *>(
        DB_StreamLoadArrayOrOffset(DB_PointerField(&list->head), 3, list->count, sizeof(SoundAlias)));
    for (int32_t i = 0; aliases && i < list->count; i++)
        DB_LoadSoundAlias(&aliases[i]);
    if (!aliases && list->head)
    {
        // Aliases shared with an earlier list: their files must be null or
        // files of this zone, since the mark walk reads them.
        for (int32_t i = 0; i < list->count; i++)
        {
            SoundFile *file = list->head[i].soundFile;
            if (file && !DB_StreamHoldsAddress(file, SOUND_FILE_SIZE))
                DB_ZoneCorrupt();
            if (file && *reinterpret_cast<const uint8_t *>(file) == SOUND_FILE_LOADED)
                DB_StreamCheckSharedAssets(ASSET_TYPE_LOADED_SOUND,
                                           reinterpret_cast<void *const *>(&DB_SoundFileVariant(file)->loadSnd), 1);
        }
    }
    DB_StreamPopBlock();
}

void DB_LoadLoadedSoundRecord(void *record)
{
    auto *sound = static_cast<LoadedSound *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&sound->name);
    DB_StreamLoadArray(DB_PointerField(&sound->data), 0, sound->size, 1);
    DB_StreamPopBlock();
}

void DB_LoadSndDriverGlobalsRecord(void *record)
{
    auto *globals = static_cast<SndDriverGlobals *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&globals->name);
    DB_StreamPopBlock();
}
}  // namespace

void DB_ReadSoundRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_SOUND, atStart, field, DB_LoadSoundRecord);
}

void DB_ReadLoadedSoundRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_LOADED_SOUND, atStart, field, DB_LoadLoadedSoundRecord);
}

void DB_ReadSndDriverGlobalsRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_SNDDRIVERGLOBALS, atStart, field, DB_LoadSndDriverGlobalsRecord);
}
