// The map script of mp_sample: notes that it ran, then waits.  (It will greet
// the console with println once the game's built-in functions are there.)
main()
{
    level.sampleMapScriptRan = true;
    wait 1;
}
