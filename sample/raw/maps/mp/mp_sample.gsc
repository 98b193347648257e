// The map script of mp_sample: greets the console, notes that it ran, finds
// the mounted gun, and opens the door of the south-east room whenever a
// player comes near it.
main()
{
    println("mp_sample: the map script is running");
    level.sampleMapScriptRan = true;
    weapons = getentarray("weapon_defaultweapon_mp", "classname");
    println("mp_sample: " + weapons.size + " weapons lie on the ground");
    turret = getent("sample_turret", "targetname");
    println("mp_sample: the turret (" + turret.classname + ") is in place");
    thread doorOpensNearby();
    wait 1;
}

// The door rises into the wall above it, stays open a while and closes again.
doorOpensNearby()
{
    door = getent("sample_door", "targetname");
    trigger = getent("sample_door_trigger", "targetname");
    println("mp_sample: the door (" + door.classname + ") and its trigger (" + trigger.classname + ") are in place");
    for (;;)
    {
        trigger waittill("trigger");
        println("mp_sample: the door opens");
        door movez(88, 1);
        door waittill("movedone");
        wait 3;
        door movez(-88, 1);
        door waittill("movedone");
    }
}
