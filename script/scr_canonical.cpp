// Canonical identifiers: small numbers handed out per load pass to the names
// of fields and locals, so that byte code and objects name them in 16 bits.
#include "script/scr_local.h"

#include <cstring>

uint32_t Scr_CanonicalIdFromString(int instance, uint32_t stringIndex)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    uint16_t &id = record.canonicalIds[stringIndex];
    // An id is only good while the pass still holds its string: a number
    // freed since then may name another text now.
    if (!(SL_Record(instance, stringIndex)->users & SL_USER_LOADPASS))
        id = 0;
    // The caller's reference goes to the load pass, which holds the name
    // until it ends.
    Scr_StringGiveToUser(instance, stringIndex, SL_USER_LOADPASS);
    if (!id)
        id = ++record.canonicalIdCount;
    return id;
}

uint32_t Scr_CanonicalStringId(int instance, const char *text)
{
    const ScriptString found = Scr_FindString(text, instance);
    if (found && (SL_Record(instance, found)->users & SL_USER_LOADPASS) && scr_instance[instance].canonicalIds[found])
        return scr_instance[instance].canonicalIds[found];
    return Scr_CanonicalIdFromString(instance, Scr_InternString(text, 0, instance));
}

void Scr_ClearCanonicalIds(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    std::memset(record.canonicalIds, 0, sizeof(record.canonicalIds));
    record.canonicalIdCount = 0;
}
