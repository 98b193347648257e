// Impact sounds: the sound alias of every pair of impact materials, the
// per-body priority re-evaluation and the impact hook of the collision pass.
// Nothing on the server plays the sounds: the table is built all the same.
#include "physobjects/phys_obj_local.h"

#include "universal/com_string.h"
#include "universal/com_utils.h"

namespace
{
const char *const impactMaterialNames[PHYS_IMPACT_MATERIALS] = {"hard",  "soft", "metal",   "glass",
                                                                "water", "wood", "foliage", "flesh"};
const SoundAliasList *impactSounds[PHYS_IMPACT_PAIRS];

int32_t PairIndex(int32_t a, int32_t b) { return a <= b ? b * (b + 1) / 2 + a : a * (a + 1) / 2 + b; }
}  // namespace

void Phys_BuildImpactSoundTable()
{
    const SoundAliasList *fallback = Com_FindSoundAlias("impact_default");
    if (!fallback)
        fallback = Com_FindSoundAlias("bodyfall_asphalt_large");
    for (int32_t a = 0; a < PHYS_IMPACT_MATERIALS; a++)
        for (int32_t b = a; b < PHYS_IMPACT_MATERIALS; b++)
        {
            const SoundAliasList *alias =
                Com_FindSoundAlias(Com_FormatTemp("impact_%s_%s", impactMaterialNames[a], impactMaterialNames[b]));
            if (!alias)
                alias =
                    Com_FindSoundAlias(Com_FormatTemp("impact_%s_%s", impactMaterialNames[b], impactMaterialNames[a]));
            impactSounds[PairIndex(a, b)] = alias ? alias : fallback;
        }
}

const SoundAliasList *Phys_ImpactSound(int32_t a, int32_t b)
{
    if (a < 0 || b < 0 || a >= PHYS_IMPACT_MATERIALS || b >= PHYS_IMPACT_MATERIALS)
        return nullptr;
    return impactSounds[PairIndex(a, b)];
}

void Phys_TickImpactReeval(PhysBody *record)
{
    if (record->reevalTime > Dvar_GetFloat(physGlob.dvars.reevalFrequency))
    {
        record->reevalTime = 0.0f;
        record->impactFlags &= ~1;
    }
}

void Phys_ImpactHook() {}
