// Effect definition lookup: zone assets with zones, else the table of
// definitions loaded from files, with "misc/missing_fx" standing in for every
// effect that cannot be loaded.
#include "database/database.h"
#include "effects/fx_local.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cstring>
#include <memory>

namespace
{
FxDef *s_loadedDefs[FX_LOADED_DEF_COUNT];
FxLoadState s_loadStates[FX_LOADED_DEF_COUNT];
// The names of the loads under way, so that a file naming itself (directly or
// through other files) is recognised instead of loaded again without end.
char s_loadingNames[FX_LOADED_DEF_COUNT][FX_MAX_NAME];
FxDef *s_defaultDef;

void *FX_AllocDefMemory(int size) { return Hunk_AllocAlign(size, 4); }

// An effect without elements under the default name: what stands in when the
// default itself cannot be loaded, so that a missing default costs a warning
// rather than the process.
FxDef *FX_MakeBuiltInDefault()
{
    const int nameSize = static_cast<int>(std::strlen(FX_DEFAULT_EFFECT_NAME)) + 1;
    const int size = static_cast<int>(sizeof(FxDef)) + nameSize;
    auto *block = static_cast<uint8_t *>(FX_AllocDefMemory(size));
    auto *def = reinterpret_cast<FxDef *>(block);
    std::memcpy(block + sizeof(FxDef), FX_DEFAULT_EFFECT_NAME, static_cast<size_t>(nameSize));
    def->name = reinterpret_cast<const char *>(block + sizeof(FxDef));
    def->totalSize = size;
    def->elemDefs = nullptr;
    Com_PrintWarningToChannel(CON_CHANNEL_FX, "Couldn't load default effect \"%s\"; using an empty effect\n",
                              FX_DEFAULT_EFFECT_NAME);
    return def;
}

template <class T>
void FX_Rebase(T *&pointer, const uint8_t *from, const uint8_t *fromEnd, uint8_t *to)
{
    const auto *at = reinterpret_cast<const uint8_t *>(pointer);
    if (at >= from && at < fromEnd)
        pointer = reinterpret_cast<T *>(to + (at - from));
}

// A copy of the default under another name: the block without the default's
// name, then the new name.  References into the copied part are moved into
// the copy; everything else still refers to the default's data.
FxDef *FX_CopyDefaultUnderName(const FxDef *source, const char *name)
{
    const int sourceNameSize = static_cast<int>(std::strlen(source->name)) + 1;
    const int nameSize = static_cast<int>(std::strlen(name)) + 1;
    int body = source->totalSize - sourceNameSize;
    if (body < static_cast<int>(sizeof(FxDef)))
        body = static_cast<int>(sizeof(FxDef));
    const int size = body + nameSize;
    auto *block = static_cast<uint8_t *>(FX_AllocDefMemory(size));
    std::memcpy(block, source, static_cast<size_t>(body));
    std::memcpy(block + body, name, static_cast<size_t>(nameSize));
    auto *copy = reinterpret_cast<FxDef *>(block);
    copy->name = reinterpret_cast<const char *>(block + body);
    copy->totalSize = size;
    const auto *from = reinterpret_cast<const uint8_t *>(source);
    const uint8_t *fromEnd = from + body;
    const FxElemDef *sourceElems = source->elemDefs;
    FX_Rebase(copy->elemDefs, from, fromEnd, block);
    if (copy->elemDefs != sourceElems)
    {
        const int count = copy->loopingElemCount + copy->oneShotElemCount;
        for (int i = 0; i < count; i++)
        {
            FX_Rebase(copy->elemDefs[i].velSamples, from, fromEnd, block);
            FX_Rebase(copy->elemDefs[i].visSamples, from, fromEnd, block);
        }
    }
    return copy;
}
}  // namespace

int FX_HashName(const char *name)
{
    uint32_t hash = 0;
    for (int i = 0; name[i]; i++)
    {
        int c = static_cast<signed char>(name[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        hash += static_cast<uint32_t>((119 + i) * c);
    }
    return static_cast<int>(hash & (FX_LOADED_DEF_COUNT - 1));
}

FxLoadState FX_LoadedDefState(int slot) { return s_loadStates[slot]; }

FxDef *FX_LoadedDefAt(int slot) { return s_loadedDefs[slot]; }

FxDef *FX_FindOrLoadEffectDef(const char *name)
{
    if (Com_UsingFastFiles())
        return DB_LookupXAssetHeader(ASSET_TYPE_FX, name, true).fx;
    return FX_LoadEffectDefByName(name);
}

FxDef *FX_LoadDefaultEffect()
{
    s_defaultDef = FX_FindOrLoadEffectDef(FX_DEFAULT_EFFECT_NAME);
    return s_defaultDef;
}

FxDef *FX_LoadEffectDefByName(const char *name)
{
    if (std::strlen(name) >= static_cast<size_t>(FX_MAX_NAME))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_FX, "Effect name '%s' is longer than %i characters\n", name,
                                  FX_MAX_NAME - 1);
        return FX_LoadEffectDefByName(FX_DEFAULT_EFFECT_NAME);
    }
    const int start = FX_HashName(name);
    for (int step = 0; step < FX_LOADED_DEF_COUNT; step++)
    {
        const int slot = (start + step) & (FX_LOADED_DEF_COUNT - 1);
        FxDef *def = s_loadedDefs[slot];
        if (def)
        {
            if (s_loadStates[slot] != FX_LOAD_LOADING && !I_CompareCaseless(def->name, name))
                return def;
            continue;
        }
        if (s_loadStates[slot] == FX_LOAD_LOADING)
        {
            if (!I_CompareCaseless(s_loadingNames[slot], name))
            {
                Com_PrintErrorToChannel(CON_CHANNEL_FX, "Effect '%s' refers to itself while it loads\n", name);
                return nullptr;
            }
            continue;
        }
        if (s_loadStates[slot] == FX_LOAD_DONE)
            return nullptr;
        s_loadStates[slot] = FX_LOAD_LOADING;
        I_CopyBounded(s_loadingNames[slot], name, FX_MAX_NAME);
        def = FX_LoadEffectDefFromFile(name);
        s_loadedDefs[slot] = def;
        s_loadStates[slot] = FX_LOAD_DONE;
        s_loadingNames[slot][0] = 0;
        return def;
    }
    Com_RaiseError(ERR_DROP, "\025Too many effects loaded: all %i slots hold other effects (loading '%s')\n",
                   FX_LOADED_DEF_COUNT, name);
    return nullptr;
}

FxDef *FX_LoadEffectDefFromFile(const char *name)
{
    std::unique_ptr<FxEditorEffectDef> effect(new FxEditorEffectDef{});
    I_CopyBounded(effect->name, name, sizeof(effect->name));
    // The parsed record is not converted into a runtime definition on this
    // server: every file-loaded effect ends as a copy of the default.
    FX_LoadEfxFile(name, effect.get());
    effect.reset();

    if (!s_defaultDef)
    {
        if (!I_CompareCaseless(name, FX_DEFAULT_EFFECT_NAME))
        {
            s_defaultDef = FX_MakeBuiltInDefault();
            return s_defaultDef;
        }
        FxDef *found = FX_FindOrLoadEffectDef(FX_DEFAULT_EFFECT_NAME);
        if (!s_defaultDef)
            s_defaultDef = found;
        if (!s_defaultDef)
            s_defaultDef = FX_MakeBuiltInDefault();
    }
    return FX_CopyDefaultUnderName(s_defaultDef, name);
}

bool FX_InstallLoadedEffectDef(FxDef *def)
{
    const int start = FX_HashName(def->name);
    for (int step = 0; step < FX_LOADED_DEF_COUNT; step++)
    {
        const int slot = (start + step) & (FX_LOADED_DEF_COUNT - 1);
        if (s_loadStates[slot] == FX_LOAD_FREE)
        {
            s_loadedDefs[slot] = def;
            s_loadStates[slot] = FX_LOAD_DONE;
            return true;
        }
    }
    return false;
}

int FX_ForEachLoadedEffectDef(int (*callback)(const FxDef *def, void *user), void *user)
{
    int result = 0;
    for (int slot = 0; slot < FX_LOADED_DEF_COUNT; slot++)
    {
        if (s_loadedDefs[slot])
            result = callback(s_loadedDefs[slot], user);
    }
    return result;
}

void FX_ClearLoadedEffectDefs()
{
    std::memset(s_loadedDefs, 0, sizeof(s_loadedDefs));
    std::memset(s_loadStates, 0, sizeof(s_loadStates));
    std::memset(s_loadingNames, 0, sizeof(s_loadingNames));
    s_defaultDef = nullptr;
}
