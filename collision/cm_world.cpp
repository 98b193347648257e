// The common world: the map's primary lights, water grid and burn cells,
// from the zone's com_map asset or the loaded BSP file.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include "database/database.h"
#include "effects/effects.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Fills one global record with a map's lights, water cells and burn cells, then answers which
// light is nearest a point and whether a light reaches it. A load first clears the water grid,
// then either looks up the zone asset or copies lumps of the loaded BSP file into hunk memory,
// with the file version deciding which lumps are read. The BSP path sets the in-use flag last, and
// while the flag is set the unload check stops the program. The light queries only read the
// record, so they need a finished load.
alignas(16) ComMap comMap;

namespace
{
enum WorldLump
{
    LUMP_PRIMARY_LIGHTS = 43,
    LUMP_WATER_HEADER = 52,
    LUMP_WATER_CELLS = 53,
    LUMP_BURN_HEADER = 55,
    LUMP_BURN_CELLS = 56,
    LUMP_BURN_DATA = 57,
};

// Copying the bytes lets a field be read from any offset in a lump, with no alignment or aliasing
// demands; T must be trivially copyable.
template <class T>
T Read(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

void ReadVec(const uint8_t *p, float out[3]) { std::memcpy(out, p, 12); }

// A name of at most size bytes from the element, always terminated.
const char *Com_LightNameInElement(const uint8_t *text, int size, char *buffer)
{
    int n = 0;
    while (n < size && text[n])
        ++n;
    std::memcpy(buffer, text, size_t(n));
    buffer[n] = 0;
    return buffer;
}

void Com_LoadPrimaryLights(int version)
{
    // These versions get two lights without a lump being read. Two is also the least that a lump
    // may hold below, and Com_NearestPrimaryLight never picks either of the first two.
    if (version < 15)
    {
        comMap.numPrimaryLights = 2;
        comMap.primaryLights = static_cast<PrimaryLight *>(Hunk_AllocAlign(2 * int(sizeof(PrimaryLight)), 4));
        comMap.primaryLights[1].type = 1;
        return;
    }
    // Versions 15 and 16 use 96-byte records and later ones 132. The size doubles as the layout
    // selector in the loop, so both must change together.
    const int elementSize = version <= 16 ? 96 : 132;
    int count = 0;
    const auto *in = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_PRIMARY_LIGHTS, elementSize, &count));
    if (count < 2)
        Com_RaiseError(ERR_DROP, "no primary lights in bsp\n");
    comMap.numPrimaryLights = uint32_t(count);
    comMap.primaryLights = static_cast<PrimaryLight *>(Hunk_AllocAlign(count * int(sizeof(PrimaryLight)), 4));
    char name[65];
    for (int i = 0; i < count; ++i)
    {
        const uint8_t *e = in + size_t(i) * size_t(elementSize);
        PrimaryLight &light = comMap.primaryLights[i];
        const char *text;
        if (elementSize == 132)
        {
            light.type = e[0];
            light.byte1 = e[1];
            light.short4 = Read<uint16_t>(e + 2);
            light.byte3 = e[4];
            ReadVec(e + 8, light.color);
            ReadVec(e + 20, light.dir);
            ReadVec(e + 32, light.origin);
            light.radius = Read<float>(e + 44);
            light.cosOuter = Read<float>(e + 48);
            light.cosInner = Read<float>(e + 52);
            light.byte2 = e[56];
            light.cosWiden = Read<float>(e + 60);
            light.extra = Read<float>(e + 64);
            text = Com_LightNameInElement(e + 68, 64, name);
        }
        else
        {
            light.type = e[3];
            light.short4 = 1000;
            light.byte2 = e[52];
            ReadVec(e + 4, light.color);
            ReadVec(e + 16, light.dir);
            ReadVec(e + 28, light.origin);
            light.radius = Read<float>(e + 40);
            light.cosOuter = Read<float>(e + 44);
            light.cosInner = Read<float>(e + 48);
            // This layout stores no widening. A cosine of 1 is an angle of zero, so the expanded
            // cone equals the outer one.
            light.cosExpanded = light.cosOuter;
            light.cosWiden = 1.0f;
            text = Com_LightNameInElement(e + 56, 40, name);
        }
        // Types below 2 get no definition name and skip the cone repairs, but cosExpanded must
        // still be set for the newer layout.
        if (light.type < 2)
        {
            light.definitionName = nullptr;
            if (elementSize == 132)
                light.cosExpanded = light.cosOuter;
            continue;
        }
        light.definitionName = nullptr;
        // Lights with the same definition share one hunk string, so the name is copied only at its
        // first use. The copy is needed because text points into the local buffer, which the next
        // light overwrites.
        for (int k = 0; k < i; ++k)
            if (comMap.primaryLights[k].definitionName &&
                std::strcmp(comMap.primaryLights[k].definitionName, text) == 0)
            {
                light.definitionName = comMap.primaryLights[k].definitionName;
                break;
            }
        if (!light.definitionName)
            light.definitionName = Com_HunkCopyString(text);
        if (elementSize == 132)
        {
            // The inner cone must be narrower, so its cosine must be larger. A bad value is
            // replaced by one a quarter of the way from cosOuter to 1: 0.8 gives 0.85.
            if (light.cosOuter >= light.cosInner)
                light.cosInner = light.cosOuter * 0.75f + 0.25f;
            if (light.cosWiden == 1.0f)
                light.cosExpanded = light.cosOuter;
            else if (light.cosWiden <= -light.cosOuter)
                light.cosExpanded = -1.0f;
            else
                light.cosExpanded =
                    light.cosOuter * light.cosWiden -
                    std::sqrt((1.0f - light.cosOuter * light.cosOuter) * (1.0f - light.cosWiden * light.cosWiden));
        }
    }
}

void Com_LoadWaterLumps()
{
    int count = 0;
    const auto *header = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_WATER_HEADER, 20, &count));
    if (!count)
    {
        std::memset(comMap.waterBounds, 0, sizeof(comMap.waterBounds));
        comMap.numWaterCells = 0;
        comMap.waterCells = nullptr;
        return;
    }
    // Only the first 16 of the header's 20 bytes are kept, the four bounds. The next lookup reuses
    // count for the number of cells.
    std::memcpy(comMap.waterBounds, header, sizeof(comMap.waterBounds));
    const auto *cells = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_WATER_CELLS, 8, &count));
    comMap.numWaterCells = count;
    comMap.waterCells = count ? static_cast<WaterCell *>(Hunk_AllocAlign(count * 8, 4)) : nullptr;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t *e = cells + 8 * i;
        comMap.waterCells[i] = {Read<int16_t>(e), e[2], e[3], Read<uint32_t>(e + 4)};
    }
    // The water queries answer from the grid of the map file alone.
    Water_SetMapGrid(comMap.waterBounds, cells, uint32_t(count));
}

// Orders by y, then x, so a cell at x 5, y 1 comes before one at x 2, y 3. Comparing instead of
// subtracting avoids overflow for far-apart coordinates.
int Com_CompareBurnCells(const void *a, const void *b)
{
    const auto *x = static_cast<const BurnCell *>(a);
    const auto *y = static_cast<const BurnCell *>(b);
    if (x->y != y->y)
        return x->y < y->y ? -1 : 1;
    if (x->x != y->x)
        return x->x < y->x ? -1 : 1;
    return 0;
}

void Com_LoadBurnLumps()
{
    int count = 0;
    const auto *header = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_BURN_HEADER, 16, &count));
    if (!count)
    {
        std::memset(comMap.burnBounds, 0, sizeof(comMap.burnBounds));
        comMap.numBurnCells = 0;
        comMap.burnCells = nullptr;
        return;
    }
    std::memcpy(comMap.burnBounds, header, sizeof(comMap.burnBounds));
    int blockCount = 0;
    const auto *blocks = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_BURN_DATA, 32, &blockCount));
    const auto *cells = static_cast<const uint8_t *>(Com_FindBspLump(LUMP_BURN_CELLS, 16, &count));
    comMap.numBurnCells = count;
    comMap.burnCells = count ? static_cast<BurnCell *>(Hunk_AllocAlign(count * int(sizeof(BurnCell)), 4)) : nullptr;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t *e = cells + 16 * i;
        const uint32_t block = Read<uint32_t>(e + 12);
        // The index comes from the file, so it is checked before it is used to address the block
        // lump.
        if (block >= uint32_t(blockCount))
            Com_RaiseError(ERR_DROP, "\025Com_LoadBurnLumps: burn cell %i names block %u of %i", i, block, blockCount);
        BurnCell &cell = comMap.burnCells[i];
        cell.x = Read<int32_t>(e);
        cell.y = Read<int32_t>(e + 4);
        // Each cell gets its own 32-byte copy, even when several cells name the same block.
        cell.data = static_cast<uint8_t *>(Hunk_AllocAlign(32, 4));
        std::memcpy(cell.data, blocks + 32 * size_t(block), 32);
    }
    if (count > 1)
        std::qsort(comMap.burnCells, size_t(count), sizeof(BurnCell), Com_CompareBurnCells);
}

}  // namespace

void Com_LoadWorldFromBsp(const char *bspPath)
{
    // Clearing first leaves null pointers and zero counts for the sections that the version checks
    // below pass over. Versions 24 to 26, for example, load burn cells but no water.
    std::memset(&comMap, 0, sizeof(comMap));
    const int version = Com_GetBspVersion();
    Com_LoadPrimaryLights(version);
    if (version > 26)
        Com_LoadWaterLumps();
    if (version > 23)
        Com_LoadBurnLumps();
    comMap.name = Com_HunkCopyString(bspPath);
    comMap.inUse = 1;
}

void Com_FindWorldAsset(const char *bspPath)
{
    // The zone's world asset fills comMap as it loads; a missing one is
    // reported by the lookup.
    DB_LookupXAssetHeader(ASSET_TYPE_COM_MAP, bspPath, true);
}

void Com_LoadWorld(const char *bspPath)
{
    // No water is left from an earlier map: only a map file's own grid fills it.
    Water_ClearMapGrid();
    if (Com_UsingFastFiles())
        Com_FindWorldAsset(bspPath);
    else
        Com_LoadWorldFromBsp(bspPath);
}

void Com_CheckWorldNotInUse()
{
    if (comMap.inUse)
        Sys_Error("Cannot unload world while it is in use");
}

void Com_ClearWorldInUse()
{
    comMap.inUse = 0;
    // The grid's entries lived with the map.
    Water_ClearMapGrid();
}

// Returns 0 when there are fewer than three lights. The search starts at index 2 and ignores
// radius and cone, so the result need not reach the point.
int Com_NearestPrimaryLight(const float point[3])
{
    if (comMap.numPrimaryLights < 3)
        return 0;
    int best = 0;
    float bestDist = 0.0f;
    for (uint32_t i = 2; i < comMap.numPrimaryLights; ++i)
    {
        const float *o = comMap.primaryLights[i].origin;
        const float d[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
        const float dist = Math_DotVec3(d, d);
        // Since no candidate has index 0, best == 0 means that none has been taken yet. Squared
        // distances give the same order without a root, and a tie keeps the lower index.
        if (best == 0 || dist < bestDist)
        {
            best = int(i);
            bestDist = dist;
        }
    }
    return best;
}

bool Com_PrimaryLightAffectsPoint(const PrimaryLight *light, const float point[3])
{
    const float d[3] = {point[0] - light->origin[0], point[1] - light->origin[1], point[2] - light->origin[2]};
    const float distSq = Math_DotVec3(d, d);
    // Comparing squares avoids the root for points out of range. A point exactly at the radius
    // counts as outside.
    if (distSq >= light->radius * light->radius)
        return false;
    if (light->type == 3)
        return true;
    // The same condition that makes the loader set cosExpanded to -1: the widened cone covers
    // every direction.
    if (-light->cosOuter >= light->cosWiden)
        return true;
    // The light shines along -dir; the point is lit inside the widened cone.
    const float len = std::sqrt(distSq);
    // A point at the light's origin has no direction, and the division below would be by zero.
    if (len == 0.0f)
        return true;
    // With dir of unit length this is the cosine between the beam and the point. For dir (0,0,1)
    // and a point 10 below the light, the dot product is -10, giving 1, the centre of the beam.
    return -Math_DotVec3(d, light->dir) / len >= light->cosExpanded;
}
