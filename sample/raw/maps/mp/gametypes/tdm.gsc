// Team deathmatch of the sample installation: greets the console.
main()
{
    iprintln("tdm: the game type is running");
}
