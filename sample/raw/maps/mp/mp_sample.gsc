// The map script of mp_sample: greets the console, then waits.
main()
{
    println("mp_sample: the map script is running");
    wait 1;
}
