// The map script of mp_sample_yard: greets the console.
main()
{
    println("mp_sample_yard: the map script is running");
}
