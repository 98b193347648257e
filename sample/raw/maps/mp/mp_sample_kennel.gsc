// The map script of mp_sample_kennel: the dog plays free for all, so it
// hunts every player of the free-for-all (their side, "free", is its own
// opposing side).
main()
{
    dogs = getentarray("kennel_dog", "targetname");
    for (i = 0; i < dogs.size; i++)
        dogs[i].aiteam = "free";
    println("mp_sample_kennel: " + dogs.size + " dog(s) hunting");
}
