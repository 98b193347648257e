// Script structs that maps place.
initstructs()
{
    level.struct = [];
}

createstruct()
{
    struct = spawnstruct();
    level.struct[level.struct.size] = struct;
    return struct;
}
