// Free-for-all deathmatch of the sample installation, the game type the
// server falls back to: every kill scores for the killer alone.
main()
{
    maps\mp\gametypes\_sample::init(false);
    println("dm: the game type is running");
}
