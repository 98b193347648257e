// The map script of mp_sample_kennel: the dog plays free for all, so it
// hunts every player of the free-for-all (their side, "free", is its own
// opposing side).  Its bite reaches a player from 32 units, just clear of
// both bodies.
main()
{
    dogs = getentarray("kennel_dog", "targetname");
    for (i = 0; i < dogs.size; i++)
    {
        dogs[i].aiteam = "free";
        dogs[i].meleeattackdist = 32;
    }
    println("mp_sample_kennel: " + dogs.size + " dog(s) hunting");
}
