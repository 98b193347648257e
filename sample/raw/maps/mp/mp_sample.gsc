// The map script of mp_sample: greets the console, notes that it ran, finds
// the mounted gun, opens the door of the south-east room whenever a player
// comes near it, drops the hanging box when a player first comes near the
// bigger crate, reports the destructible crate's stages, lets players use
// the vehicle, fires its turret when its driver pulls the trigger and tells
// everyone what hits on it do.
main()
{
    println("mp_sample: the map script is running");
    level.sampleMapScriptRan = true;
    weapons = getentarray("weapon_defaultweapon_mp", "classname");
    println("mp_sample: " + weapons.size + " weapons lie on the ground");
    turret = getent("sample_turret", "targetname");
    println("mp_sample: the turret (" + turret.classname + ") is in place");
    thread doorOpensNearby();
    thread boxFallsNearby();
    crate = getent("sample_crate", "targetname");
    crate thread crateReports();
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

// The box hangs until a player comes near; then the physics engine lets it
// fall onto the crate below.
boxFallsNearby()
{
    box = getent("sample_box", "targetname");
    trigger = getent("sample_box_trigger", "targetname");
    trigger waittill("trigger");
    println("mp_sample: the box falls");
    box physicslaunch(box.origin, (0, 0, -1));
}

// Each stage the crate breaks into is told on the console.
crateReports()
{
    for (;;)
    {
        self waittill("broken", notifyText);
        println("mp_sample: the crate broke: " + notifyText);
    }
}
