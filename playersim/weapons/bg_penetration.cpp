// The bullet penetration table: how deep a bullet of each penetration class
// may travel inside each surface type, and the step that continues a bullet
// behind the surface it entered.
#include "playersim/bg_local.h"

#include "database/db_records.h"
#include "filesystem/fs_text.h"
#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/info_string.h"

#include <cstdio>
#include <cstring>

namespace
{
// Rows are indexed by a weapon's penetrateType and columns by surface type. The loader fills rows
// 1 to 3 and leaves row 0 at zero, so a weapon of type 0 gets depth 0 for every surface.
float penetrationTable[PENETRATE_TYPE_COUNT][SURF_TYPE_COUNT];
bool penetrationTableLoaded;

void CopyPenetrationString(void *, const char *) {}
}  // namespace

void BG_ClearBulletPenetrationTable()
{
    std::memset(penetrationTable, 0, sizeof(penetrationTable));
    // The flag has to drop together with the values. If it stayed set, the next load would return
    // early and leave the table all zero.
    penetrationTableLoaded = false;
}

void BG_LoadBulletPenetrationTable()
{
    if (penetrationTableLoaded)
        return;
    static char buffer[COM_VERSIONED_TEXT_SIZE];
    const char *info =
        Com_LoadVersionedTextFile("info/bullet_penetration_mp", "bullet penetration table", "BULLET_PEN_TABLE", buffer);
    // A null result becomes empty text, because the scan below reads through the pointer.
    if (!info)
        info = "";
    // The header is the file's first line: the pairs start after its line break.
    while (*info == '\r' || *info == '\n')
        ++info;
    std::memset(penetrationTable, 0, sizeof(penetrationTable));
    static const char *const columns[] = {"small", "medium", "large"};
    // The field list keeps pointers to these names, so each cell needs its own buffer that lasts
    // through the read. A surface named "wood" would give "small_wood" in the first row.
    static char keyNames[3][SURF_TYPE_COUNT][256];
    for (int row = 0; row < 3; row++)
    {
        InfoFieldDef fields[SURF_TYPE_COUNT];
        for (int i = 0; i < SURF_TYPE_COUNT; i++)
        {
            const char *surface = Com_SurfaceTypeName(i);
            const int length =
                std::snprintf(keyNames[row][i], sizeof(keyNames[row][i]), "%s_%s", columns[row], surface);
            // snprintf returns the length it wanted to write, so 256 or more means the key was cut
            // short and would match the wrong name or none.
            if (length < 0 || length >= static_cast<int>(sizeof(keyNames[row][i])))
                Com_RaiseError(ERR_DROP, "\025Bullet penetration table param name [%s_%s] is to long.\n", columns[row],
                               surface);
            fields[i].name = keyNames[row][i];
            // Offsets are bytes from the start of the row, so with 4-byte floats surface 3 lands
            // at byte 12.
            fields[i].offset = static_cast<int32_t>(sizeof(float) * i);
            fields[i].type = IFT_FLOAT;
        }
        // The row is shifted by one to match penetrateType: small fills row 1, medium row 2 and
        // large row 3.
        if (!Info_ReadFields(penetrationTable[row + 1], fields, SURF_TYPE_COUNT, info, 0, nullptr,
                             CopyPenetrationString))
            Com_RaiseError(ERR_DROP, "\025Error parsing bullet penetration table [%s].\n", columns[row]);
    }
    penetrationTableLoaded = true;
}

float BG_PenetrationDepthForSurface(const WeaponDef *weapDef, int surfaceType)
{
    // Surface type 0 yields no depth whatever the table holds, and the two range checks keep both
    // indices inside the array.
    if (surfaceType <= 0 || surfaceType >= SURF_TYPE_COUNT)
        return 0.0f;
    const int row = weapDef->penetrateType;
    if (row < 0 || row >= PENETRATE_TYPE_COUNT)
        return 0.0f;
    return penetrationTable[row][surfaceType];
}

// Moves bullet->start to where the next trace begins. Returns 0 only when a world surface was hit
// at a grazing angle, and 1 otherwise.
int BG_BulletSurfaceExit(BulletFireParams *bullet, const TraceResult *hit, const float hitPosition[3], float offset)
{
    const int entityNum = CM_TraceHitEntityNum(hit);
    bullet->ignoreEntIndex = entityNum;
    if (entityNum == ENTITYNUM_WORLD && offset > 0.0f)
    {
        // With unit vectors, c is negative when the bullet flies into the surface, and -c is the
        // cosine of its angle to the inward normal.
        const float c =
            bullet->dir[0] * hit->normal[0] + bullet->dir[1] * hit->normal[1] + bullet->dir[2] * hit->normal[2];
        // Dividing by a tiny cosine would throw the start far away, so below 0.125 the step is
        // held at 8 times the offset, which is 1 / 0.125.
        if (-c < 0.125f)
        {
            for (int i = 0; i < 3; i++)
                bullet->start[i] = hitPosition[i] + bullet->dir[i] * (8.0f * offset);
            return 0;
        }
        // Dividing by the cosine makes the start lie offset deep, measured along the normal. An
        // offset of 1 at -c = 0.5 moves 2 units along the path.
        for (int i = 0; i < 3; i++)
            bullet->start[i] = hitPosition[i] + bullet->dir[i] * (offset / -c);
        return 1;
    }
    // Hits on other entities, and world hits without a positive offset, restart at the hit point
    // itself. Only ignoreEntIndex, set above, tells the next step what was hit.
    for (int i = 0; i < 3; i++)
        bullet->start[i] = hitPosition[i];
    return 1;
}
