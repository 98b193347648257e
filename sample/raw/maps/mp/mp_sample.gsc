// The map script of mp_sample: greets the console, notes that it ran, finds
// the mounted gun, opens the door of the south-east room whenever a player
// comes near it, lets players use the vehicle, fires its turret when its
// driver pulls the trigger and tells everyone what hits on it do.
main()
{
    println("mp_sample: the map script is running");
    level.sampleMapScriptRan = true;
    weapons = getentarray("weapon_defaultweapon_mp", "classname");
    println("mp_sample: " + weapons.size + " weapons lie on the ground");
    turret = getent("sample_turret", "targetname");
    println("mp_sample: the turret (" + turret.classname + ") is in place");
    thread doorOpensNearby();
    vehicle = getent("sample_vehicle", "targetname");
    vehicle.health = 350;
    vehicle makevehicleusable();
    vehicle thread vehicleReports();
    vehicle thread vehicleTurret();
    wait 1;
}

// Each hit on the vehicle is announced with what it took; its death too, and
// the wreck is left where it stood.
vehicleReports()
{
    self thread vehicleWreck();
    for (;;)
    {
        self waittill("damage", amount, attacker);
        iprintln("vehicle_damage " + amount + " health " + self.health);
    }
}

// The driver's trigger asks for a shot; the turret fires at his aim.
vehicleTurret()
{
    self endon("death");
    for (;;)
    {
        self waittill("turret_fire");
        self fireweapon();
    }
}

vehicleWreck()
{
    self waittill("death", attacker);
    iprintln("vehicle_destroyed");
    self freevehicle();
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
