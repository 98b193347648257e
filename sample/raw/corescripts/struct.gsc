// Script structs that maps place.
initstructs()
{
    level.struct = [];
}

// A new struct, kept in level.struct.  (An empty array stands for it until
// the game's built-in spawnstruct is there.)
createstruct()
{
    struct = [];
    level.struct[level.struct.size] = struct;
    return struct;
}
