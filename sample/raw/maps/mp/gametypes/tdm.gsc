// Team deathmatch of the sample installation: players join the smaller of
// the two teams and every kill also scores for the killer's team.
main()
{
    maps\mp\gametypes\_sample::init(true);
    println("tdm: the game type is running");
}
