// The map script of mp_sample: greets the console, notes that it ran, then waits.
main()
{
    println("mp_sample: the map script is running");
    level.sampleMapScriptRan = true;
    wait 1;
}
