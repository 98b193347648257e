// Team deathmatch of the sample installation: greets the console.
main()
{
    println("tdm: the game type is running");
}
