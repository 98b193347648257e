// The map script of mp_sample_kennel: the dog is on the axis side, so it
// hunts every player of the free-for-all.
main()
{
    dogs = getentarray("kennel_dog", "targetname");
    for (i = 0; i < dogs.size; i++)
        dogs[i].aiteam = "axis";
}
