// Free-for-all deathmatch of the sample installation, the game type the
// server falls back to: greets the console.
main()
{
    println("dm: the game type is running");
}
