// The custom field kinds of vehicle files: the vehicle and traction types,
// speeds in miles per hour, masses in kilograms and the extra wheel tags.
#include "playersim/playersim.h"

#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_string.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Converts the text of one vehicle-file field into a typed value and writes it at a byte offset in
// the caller's record. The kind picks both the conversion and the width written. Names are stored
// as their index in these tables, so "boat" is stored as 3 and reordering a table changes stored
// values.
const char *const vehicleTypeNames[] = {"4 wheel", "tank", "plane", "boat", "artillery", "helicopter"};
const char *const tractionTypeNames[] = {"TRACTION_TYPE_FRONT", "TRACTION_TYPE_BACK", "TRACTION_TYPE_ALL_WD"};

int FindName(const char *const *names, int count, const char *value)
{
    for (int i = 0; i < count; i++)
        if (!I_CompareCaseless(names[i], value))
            return i;
    return -1;
}

template <class T>
void Store(void *record, int offset, T value)
{
    // Copying bytes puts no alignment demand on offset, but T must have exactly the field's width
    // or neighbouring bytes are overwritten.
    std::memcpy(static_cast<uint8_t *>(record) + offset, &value, sizeof(value));
}
}  // namespace

bool VEH_ParseCustomField(void *record, const char *value, int kind, int offset)
{
    switch (kind)
    {
    case 12: {
        const int type = FindName(vehicleTypeNames, 6, value);
        if (type < 0)
            Com_RaiseError(ERR_DROP, "\025Unknown vehicle type [s]\n");
        // The vehicle type fills 16 bits, while the traction type below fills 32.
        Store<int16_t>(record, offset, static_cast<int16_t>(type));
        return true;
    }
    case 13: {
        const int type = FindName(tractionTypeNames, 3, value);
        if (type < 0)
            Com_RaiseError(ERR_DROP, "\025Unknown traction type [s]\n");
        Store<int32_t>(record, offset, type);
        return true;
    }
    case 14:
        // Miles per hour become inches per second, 63360 / 3600 = 17.6, so "10" is stored as 176.
        Store<float>(record, offset, static_cast<float>(std::atof(value)) * 17.6f);
        return true;
    case 15:
        Store<float>(record, offset, static_cast<float>(std::atof(value)) * 0.001f);
        return true;
    case 16:
        Store<uint16_t>(record, offset, static_cast<uint16_t>(Scr_FindLowercaseString(value, 0)));
        return true;
    default:
        Com_RaiseError(ERR_DROP, "\025Bad vehicle field type %i\n", kind);
    }
    return false;
}
